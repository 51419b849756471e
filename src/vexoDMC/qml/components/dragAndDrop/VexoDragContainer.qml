import QtQuick 2.15

// A place that holds up to `capacity` frames moved by drag and drop. A
// swappable container exchanges its frame with a dropped one; another
// refuses a drop when full. Its overlay tells what a release would do.
Item {
    id: container

    property int capacity: 1
    property var dragItems: []
    readonly property int size: dragItems.length
    property bool swappable: false
    readonly property bool full: size >= capacity
    property alias hintText: hintLabel.text

    signal dragUncaught(var drag)

    state: "EMPTY"

    onSizeChanged: {
        var unique = []
        for (var i = 0; i < dragItems.length; ++i)
            if (unique.indexOf(dragItems[i]) < 0)
                unique.push(dragItems[i])
        if (unique.length !== dragItems.length)
            dragItems = unique
        container.state = dragItems.length > 0 ? "FULL" : "EMPTY"
    }

    function holds(frame) {
        return dragItems.indexOf(frame) >= 0
    }

    function adopt(frame) {
        if (!frame || holds(frame))
            return
        var items = dragItems.slice()
        items.push(frame)
        dragItems = items
        frame.parent = container
        frame.destroyOnWindowClose = false
        frame.isWindow = false
        frame.anchors.fill = container
        frame.vexoDrag.previousContainer = container
        frame.vexoDrag.container = container
    }

    function removeDragItem(frame) {
        var index = dragItems.indexOf(frame)
        if (index < 0)
            return
        var items = dragItems.slice()
        items.splice(index, 1)
        dragItems = items
        if (frame && frame.parent === container)
            frame.anchors.fill = undefined
    }

    function addDragItem(drag) {
        if (!full) {
            adopt(drag.source)
            return true
        }
        if (!swappable)
            return false
        var held = dragItems[0]
        if (!drag.previousContainer && drag.source.window) {
            held.initPos = drag.startPos
            held.initSize = Qt.size(drag.source.window.width, drag.source.window.height)
        }
        held.vexoDrag.container = drag.previousContainer
        drag.container = container
        return true
    }

    function uncaught(drag) {
        container.dragUncaught(drag)
    }

    Rectangle {
        id: overlay
        anchors.fill: parent
        z: 100
        visible: false
        opacity: 0.9
        color: appStyle.lightness(appStyle.themeColor, 1.95)
        border.width: 2
        border.color: Qt.darker(color, 1.3)
        Column {
            anchors.centerIn: parent
            spacing: 6
            Image {
                id: hintImage
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(64, overlay.width / 3)
                height: width
                sourceSize: Qt.size(64, 64)
                fillMode: Image.PreserveAspectFit
                visible: source != ""
            }
            Text {
                id: hintLabel
                anchors.horizontalCenter: parent.horizontalCenter
                font.pixelSize: Math.max(8, Math.min(20, overlay.height / 8))
                color: "black"
                visible: text !== ""
            }
        }
    }

    states: [
        State {
            name: "ALLOWED"
            PropertyChanges { target: overlay; visible: true; color: appStyle.lightness(appStyle.themeColor, 1.95) }
            PropertyChanges { target: hintLabel; text: qsTr("Release to drop") }
            PropertyChanges { target: hintImage; source: "qrc:/img/dragAndDrop/drop.png" }
        },
        State {
            name: "PROHIBITED"
            PropertyChanges { target: overlay; visible: true; color: "#F48989" }
            PropertyChanges { target: hintLabel; text: qsTr("Сan not drop here") }
            PropertyChanges { target: hintImage; source: "qrc:/img/dragAndDrop/prohibition.png" }
        },
        State {
            name: "SWAP"
            PropertyChanges { target: overlay; visible: true; color: appStyle.lightness(appStyle.themeColor, 1.95) }
            PropertyChanges { target: hintLabel; text: qsTr("Release to swap") }
            PropertyChanges { target: hintImage; source: "qrc:/img/dragAndDrop/swap.png" }
        },
        State {
            name: "FULL"
            PropertyChanges { target: overlay; visible: false }
            PropertyChanges { target: hintLabel; text: "" }
            PropertyChanges { target: hintImage; source: "" }
        },
        State {
            name: "EMPTY"
            PropertyChanges { target: overlay; visible: true; color: appStyle.lightness(appStyle.themeColor, 1.95) }
            PropertyChanges { target: hintLabel; text: "" }
            PropertyChanges { target: hintImage; source: "" }
        }
    ]
}
