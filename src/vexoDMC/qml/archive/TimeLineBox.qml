import QtQuick 2.15
import QtQuick.Controls 2.15

// The archive's day timeline: a scale of 24.5 hours from the day's start, one
// line per device with a bar per recording, the device column at the left,
// the red cursor, a horizontal scroll bar, and a vertical one beside the
// lines when there are more devices than fit. Keys on the device column:
// Space toggles play and pause, Left and Right move the cursor by 5 seconds.
Item {
    id: box
    objectName: "timeLineBox"

    property var archive: null
    // Rows {id, rstIDDevice, deviceName}, in the order shown.
    property var lines: []
    // Device id -> {archive row id -> bar {type, id, xOffset (s), duration (min)}}.
    property var barsByDevice: ({})

    property real xScaleFactor: 1
    property real xOffsetSeconds: 0
    readonly property int contentWidthInSec: 88200
    readonly property int dashStepInSec: 3600
    readonly property int dashStepInPx: 96
    readonly property real secondPerPixel: 3600 / (dashStepInPx * xScaleFactor)
    readonly property real pixelPerSecond: 1 / secondPerPixel
    readonly property int lineHeight: 24
    readonly property int scaleHeight: 24
    readonly property int scrollBarWidth: 30
    readonly property int columnWidth: 200
    property int mainCurrentIndex: -1
    property real currentPosition: secondsOfDay(new Date())
    property real nextPosition: -1
    property var localInterval: ({})
    property bool autoPlayOnChangeIndex: false
    property bool enableMoveSliderPositionToStart: false
    property bool positionReportsEnabled: true
    property bool offsetInited: false

    readonly property color pageColor: "#e6e6e6"
    readonly property color darkColor: "#c3c3c3"
    readonly property color selectionColor: "#0c74d5"
    readonly property color linesColor: "#919191"
    readonly property real visibleWidth: Math.max(1, lineArea.width)
    property alias deviceColumn: deviceColumn

    // A change of the cursor by the user (scale, keys): the page chooses what to play.
    signal cursorSetByUser()
    signal togglePlayPause()
    signal deviceDoubleClicked()

    function secondsOfDay(d) { return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() }
    function two(n) { return ("0" + n).slice(-2) }
    function hms(seconds) {
        var s = Math.max(0, Math.floor(seconds))
        return two(Math.floor(s / 3600)) + ":" + two(Math.floor(s / 60) % 60) + ":" + two(s % 60)
    }
    function barColor(type) {
        return type === 1 ? "#bb00aa00" : type === 2 ? "#bbaa0000" : type === 3 ? "#bbff7f00" : "black"
    }
    function barsOf(deviceId) {
        var map = barsByDevice[String(deviceId)]
        var result = []
        if (!map)
            return result
        for (var key in map)
            result.push(map[key])
        // Events above the others.
        result.sort(function(a, b) { return (a.type === 2 ? 1 : 0) - (b.type === 2 ? 1 : 0) })
        return result
    }
    function barCount(deviceId) { return barsOf(deviceId).length }
    function clampOffset(value) {
        return Math.max(0, Math.min(contentWidthInSec - visibleWidth * secondPerPixel, value))
    }
    function setCursorFromX(x) {
        var value = xOffsetSeconds + x * secondPerPixel
        if (value < 0 || value > contentWidthInSec)
            return
        currentPosition = value
    }
    // The player moved the cursor: keep it visible while playing.
    onCurrentPositionChanged: {
        if (!enableMoveSliderPositionToStart)
            return
        var x = (currentPosition - xOffsetSeconds) * pixelPerSecond
        if (x < 0 || x > visibleWidth)
            xOffsetSeconds = clampOffset(currentPosition)
    }
    onVisibleWidthChanged: {
        if (offsetInited || lineArea.width <= 1)
            return
        offsetInited = true
        var x = (currentPosition - xOffsetSeconds) * pixelPerSecond
        if (x < 0 || x > visibleWidth)
            xOffsetSeconds = Math.max(0, currentPosition - 7200)
    }

    Rectangle { anchors.fill: parent; color: box.pageColor }

    // Header of the device column.
    Rectangle {
        id: header
        width: box.columnWidth
        height: box.scaleHeight
        color: box.darkColor
        Text {
            anchors.centerIn: parent
            text: qsTr("Devices")
            font.bold: true
        }
    }

    // The scale: ticks and hour labels of the visible part.
    Canvas {
        id: scale
        objectName: "timeLineScale"
        x: box.columnWidth
        width: lineArea.width
        height: box.scaleHeight
        property real offset: box.xOffsetSeconds
        property real pps: box.pixelPerSecond
        onOffsetChanged: requestPaint()
        onPpsChanged: requestPaint()
        onWidthChanged: requestPaint()
        // The hour labels sit in the upper part, 3 pixels right of their
        // hour tick; the shorter ticks stay below them, so no tick crosses a
        // label. A label that would run into the previous one, lie under the
        // shown cursor's time, or not fit whole inside the scale's frame (the
        // hour before the first visible second, as when the view starts just
        // after midnight, or one at the right end) is left out.
        readonly property int labelBaseline: 11
        readonly property int frame: 2
        readonly property real cursorX: cursor.cx
        readonly property bool cursorShown: cursor.visible
        onCursorXChanged: requestPaint()
        onCursorShownChanged: requestPaint()
        // What the scale draws: ticks {x, top} (from `top` down to the
        // bottom) and labels {x, width, top, bottom, text} (the box of the
        // label's ink), in pixels of the scale.
        function marks() {
            var ticks = []
            var labels = []
            var step = 450 // 7.5 minutes
            var first = Math.floor(offset / step) * step
            var last = offset + width / pps
            var labelEnd = -Infinity
            var labelBottom = 0
            for (var t = first; t <= last && t <= box.contentWidthInSec; t += step) {
                var x = Math.round((t - offset) * pps) + 0.5
                var inHour = t % 3600
                var share = inHour === 0 ? 1.0 : inHour === 1800 ? 0.5 : (inHour === 900 || inHour === 2700) ? 0.2 : 0.1
                if (share < 1.0 && pps * step < 4)
                    continue
                var top = height - height * share
                // Under the label before it (also the next hour's tick when
                // the hours lie close) a tick stops below the label.
                if (x <= labelEnd + 1)
                    top = Math.max(top, labelBottom + 2)
                ticks.push({"x": x, "top": top})
                if (inHour !== 0)
                    continue
                var text = box.hms(t)
                var ink = labelMetrics.tightBoundingRect(text)
                var inkLeft = x + 3 + ink.x
                if (inkLeft < labelEnd + 6)
                    continue
                if (inkLeft < frame || inkLeft + ink.width > width - frame)
                    continue
                if (cursorShown && inkLeft < cursorX + cursorTime.x + cursorTime.width + 2
                        && inkLeft + ink.width > cursorX + cursorTime.x - 2)
                    continue
                labels.push({"x": inkLeft, "width": ink.width, "top": labelBaseline + ink.y,
                             "bottom": labelBaseline + ink.y + ink.height, "text": text, "textX": x + 3})
                labelEnd = inkLeft + ink.width
                labelBottom = labelBaseline + ink.y + ink.height
            }
            return {"ticks": ticks, "labels": labels}
        }
        FontMetrics {
            id: labelMetrics
            font.family: "monospace"
            font.pixelSize: 12
        }
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = String(box.pageColor)
            ctx.fillRect(0, 0, width, height)
            ctx.strokeStyle = String(box.linesColor)
            ctx.lineWidth = frame
            ctx.strokeRect(frame / 2, frame / 2, width - frame, height - frame)
            ctx.lineWidth = 1
            ctx.strokeStyle = "black"
            ctx.fillStyle = "black"
            ctx.font = "12px monospace"
            var drawn = marks()
            for (var i = 0; i < drawn.ticks.length; ++i) {
                ctx.beginPath()
                ctx.moveTo(drawn.ticks[i].x, height)
                ctx.lineTo(drawn.ticks[i].x, drawn.ticks[i].top)
                ctx.stroke()
            }
            for (var j = 0; j < drawn.labels.length; ++j)
                ctx.fillText(drawn.labels[j].text, drawn.labels[j].textX, labelBaseline)
        }
        MouseArea {
            objectName: "timeLineScaleArea"
            anchors.fill: parent
            onPressed: {
                box.positionReportsEnabled = false
                box.setCursorFromX(mouse.x)
            }
            onPositionChanged: if (pressed) box.setCursorFromX(mouse.x)
            onReleased: {
                box.positionReportsEnabled = true
                box.cursorSetByUser()
            }
            onWheel: box.wheelOn(wheel, mouseX)
        }
    }

    function wheelOn(wheel, mouseX) {
        var steps = wheel.angleDelta.y / 120
        if (wheel.modifiers & Qt.ControlModifier) {
            if (wheel.modifiers & Qt.ShiftModifier) {
                xOffsetSeconds = Math.max(0, Math.min(contentWidthInSec, xOffsetSeconds - steps * 300))
            } else {
                var zoom = xScaleFactor + 0.2 * steps
                if (zoom < 0.2 || zoom > 100)
                    return
                var cursorX = (currentPosition - xOffsetSeconds) * pixelPerSecond
                xScaleFactor = zoom
                xOffsetSeconds = Math.max(0, currentPosition - cursorX * secondPerPixel)
            }
            wheel.accepted = true
        } else {
            wheel.accepted = false
        }
    }

    Flickable {
        id: rowsView
        y: box.scaleHeight
        width: box.width
        height: box.height - box.scaleHeight - scrollBar.height
        contentHeight: box.lines.length * box.lineHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: false
        ScrollBar.vertical: ScrollBar {
            id: linesScrollBar
            objectName: "timeLineLinesScrollBar"
            width: 14
            policy: rowsView.contentHeight > rowsView.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            visible: policy === ScrollBar.AlwaysOn
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            onWheel: {
                if (wheel.modifiers & Qt.ControlModifier) {
                    box.wheelOn(wheel, mouseX)
                    return
                }
                rowsView.contentY = Math.max(0, Math.min(rowsView.contentHeight - rowsView.height,
                                                         rowsView.contentY - wheel.angleDelta.y / 120 * box.lineHeight))
            }
        }

        FocusScope {
            id: deviceColumn
            objectName: "archiveDeviceList"
            width: box.columnWidth
            height: rowsView.contentHeight
            activeFocusOnTab: true
            Keys.onSpacePressed: box.togglePlayPause()
            Keys.onPressed: {
                if (event.isAutoRepeat && event.key !== Qt.Key_Left && event.key !== Qt.Key_Right)
                    return
                if (event.key === Qt.Key_Right || event.key === Qt.Key_Left) {
                    box.positionReportsEnabled = false
                    box.currentPosition = Math.max(0, Math.min(box.contentWidthInSec,
                                                               box.currentPosition + (event.key === Qt.Key_Right ? 5 : -5)))
                    event.accepted = true
                }
            }
            Keys.onReleased: {
                if (event.isAutoRepeat)
                    return
                if (event.key === Qt.Key_Right || event.key === Qt.Key_Left) {
                    box.positionReportsEnabled = true
                    box.cursorSetByUser()
                    event.accepted = true
                }
            }
            Column {
                Repeater {
                    model: box.lines
                    delegate: Rectangle {
                        objectName: "archiveDeviceRow" + index
                        width: box.columnWidth
                        height: box.lineHeight
                        readonly property bool selected: index === box.mainCurrentIndex
                        color: selected ? box.selectionColor : (index % 2 ? box.darkColor : Qt.darker(box.darkColor, 1.08))
                        Text {
                            x: 4
                            width: box.columnWidth / 5 - 4
                            anchors.verticalCenter: parent.verticalCenter
                            text: index + 1
                            color: parent.selected ? "white" : "black"
                        }
                        Text {
                            id: nameText
                            objectName: "archiveDeviceName"
                            x: box.columnWidth / 5
                            width: box.columnWidth * 4 / 5 - 4
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.deviceName
                            elide: Text.ElideRight
                            color: parent.selected ? "white" : "black"
                        }
                        // A name cut at the column's edge shows whole in a
                        // tool tip while the pointer rests on its line.
                        // (a handler, not a mouse area: the clicks go on)
                        HoverHandler { id: nameHover }
                        ToolTip {
                            objectName: "cellToolTip"
                            text: nameText.text
                            delay: 300
                            visible: nameText.truncated && nameHover.hovered
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                box.mainCurrentIndex = index
                                deviceColumn.forceActiveFocus()
                            }
                            onDoubleClicked: box.deviceDoubleClicked()
                        }
                    }
                }
            }
        }

        Item {
            id: lineArea
            x: box.columnWidth
            width: Math.max(1, box.width - box.columnWidth - (linesScrollBar.visible ? linesScrollBar.width : 0))
            height: rowsView.contentHeight
            clip: true
            Column {
                x: -box.xOffsetSeconds * box.pixelPerSecond
                Repeater {
                    model: box.lines
                    delegate: Rectangle {
                        id: line
                        objectName: "archiveLine" + index
                        readonly property var deviceId: modelData.rstIDDevice
                        readonly property var bars: box.barsOf(deviceId)
                        width: box.contentWidthInSec * box.pixelPerSecond
                        height: box.lineHeight
                        color: index === box.mainCurrentIndex ? box.selectionColor
                                                              : (index % 2 ? box.pageColor : Qt.darker(box.pageColor, 1.05))
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                box.mainCurrentIndex = index
                                deviceColumn.forceActiveFocus()
                            }
                        }
                        Repeater {
                            model: line.bars
                            delegate: Rectangle {
                                objectName: "archiveBar" + modelData.id
                                property var bar: modelData
                                x: modelData.xOffset * box.pixelPerSecond
                                width: Math.max(1, modelData.duration * 60 * box.pixelPerSecond)
                                height: box.lineHeight * 0.8
                                anchors.verticalCenter: parent.verticalCenter
                                color: box.barColor(modelData.type)
                            }
                        }
                    }
                }
            }
        }
    }

    // The cursor over the whole box.
    Item {
        id: cursor
        objectName: "timeLineCursor"
        readonly property real cx: (box.currentPosition - box.xOffsetSeconds) * box.pixelPerSecond
        x: box.columnWidth + cx - 1
        width: 2
        height: box.height - scrollBar.height
        visible: cx >= 0 && cx <= lineArea.width
        // The line starts under the time label, never through its digits.
        Rectangle { y: cursorTime.height; width: parent.width; height: parent.height - y; color: "red" }
        // The marker under the time label.
        Rectangle {
            x: -4
            y: 14
            width: 10
            height: 6
            color: "red"
        }
        // The time label centred over the line, but kept whole between the
        // line's ends: at the day's first or last visible seconds it stands
        // beside the line instead of running out of the scale.
        Rectangle {
            id: cursorTime
            objectName: "timeLineCursorTime"
            x: Math.max(1 - cursor.cx, Math.min(-27, lineArea.width - width + 1 - cursor.cx))
            y: 0
            width: 55
            height: 14
            color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
            Text {
                anchors.centerIn: parent
                text: box.hms(box.currentPosition)
                font.bold: true
                font.pixelSize: 11
            }
        }
    }

    // Horizontal scroll bar: the handle is the visible share of the 24.5 hours
    // and its position the first visible second. Its middle drags to scroll;
    // the grips at its ends resize it, which zooms the timeline: the right
    // grip keeps the handle's left end, the left grip its right end.
    Rectangle {
        id: scrollBar
        objectName: "timeLineScrollBar"
        anchors.bottom: parent.bottom
        x: box.columnWidth
        width: lineArea.width
        height: box.scrollBarWidth
        color: box.darkColor
        readonly property int gripWidth: 11
        readonly property real share: Math.min(1, box.visibleWidth * box.secondPerPixel / box.contentWidthInSec)
        // The zoom at which the handle is `handleWidth` pixels wide.
        function zoomForHandle(handleWidth) {
            return (box.dashStepInSec * width * box.visibleWidth)
                    / (box.dashStepInPx * handleWidth * box.contentWidthInSec)
        }
        function xOf(item, mouse) { return item.mapToItem(scrollBar, mouse.x, 0).x }

        Rectangle {
            id: handle
            objectName: "timeLineScrollHandle"
            height: parent.height
            width: Math.max(20, parent.width * scrollBar.share)
            x: (parent.width - width) * Math.min(1, box.xOffsetSeconds / Math.max(1, box.contentWidthInSec * (1 - scrollBar.share)))
            color: box.linesColor

            MouseArea {
                id: handleArea
                objectName: "timeLineScrollHandleArea"
                x: scrollBar.gripWidth
                width: Math.max(0, handle.width - 2 * scrollBar.gripWidth)
                height: parent.height
                property real pressX: 0
                property real pressHandleX: 0
                onPressed: {
                    pressX = scrollBar.xOf(handleArea, mouse)
                    pressHandleX = handle.x
                }
                onPositionChanged: {
                    if (!pressed)
                        return
                    var room = Math.max(1, scrollBar.width - handle.width)
                    var x = Math.max(0, Math.min(room, pressHandleX + scrollBar.xOf(handleArea, mouse) - pressX))
                    box.xOffsetSeconds = x / room * box.contentWidthInSec * (1 - scrollBar.share)
                }
            }

            // The left grip: the handle's right end stays.
            Rectangle {
                objectName: "timeLineScrollLeftGrip"
                width: scrollBar.gripWidth
                height: parent.height
                color: leftGripArea.containsMouse || leftGripArea.pressed ? "black" : Qt.darker(box.linesColor, 1.3)
                MouseArea {
                    id: leftGripArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.SplitHCursor
                    property real rightEnd: 0
                    property real grabOffset: 0
                    onPressed: {
                        rightEnd = handle.x + handle.width
                        grabOffset = scrollBar.xOf(leftGripArea, mouse) - handle.x
                    }
                    onPositionChanged: {
                        if (!pressed)
                            return
                        var left = Math.max(0, Math.min(rightEnd - 25, scrollBar.xOf(leftGripArea, mouse) - grabOffset))
                        box.xScaleFactor = scrollBar.zoomForHandle(rightEnd - left)
                        box.xOffsetSeconds = left / scrollBar.width * box.contentWidthInSec
                    }
                }
            }
            // The right grip: the handle's left end stays.
            Rectangle {
                objectName: "timeLineScrollRightGrip"
                x: handle.width - width
                width: scrollBar.gripWidth
                height: parent.height
                color: rightGripArea.containsMouse || rightGripArea.pressed ? "black" : Qt.darker(box.linesColor, 1.3)
                MouseArea {
                    id: rightGripArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.SplitHCursor
                    property real leftEnd: 0
                    property real grabOffset: 0
                    onPressed: {
                        leftEnd = handle.x
                        grabOffset = handle.x + handle.width - scrollBar.xOf(rightGripArea, mouse)
                    }
                    onPositionChanged: {
                        if (!pressed)
                            return
                        var right = Math.max(leftEnd + 20, Math.min(scrollBar.width, scrollBar.xOf(rightGripArea, mouse) + grabOffset))
                        box.xScaleFactor = scrollBar.zoomForHandle(right - leftEnd)
                        box.xOffsetSeconds = leftEnd / scrollBar.width * box.contentWidthInSec
                    }
                }
            }
        }
    }
}
