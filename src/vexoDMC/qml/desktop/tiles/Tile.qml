import QtQuick 2.15
import QtQuick.Controls 2.15
import QmlVlc 0.1
import VEXO 1.0
import "../../components"
import "../../components/menuBar"

// One live tile: the pool's player of its device, the device's name, its
// recording state, the detections the media server pushes for it, and the
// menu of device actions. Empty (id 0) it offers to add a camera.
Rectangle {
    id: tile

    // The device it shows (0 = none).
    property var deviceId: 0
    property var grid: null
    property var holder: null
    property int tileIndex: -1
    property bool tileEnabled: true
    property real rotateAngle: 0
    property bool ignoreAspectRatio: true
    property bool mirrorVertically: false
    property bool mirrorHorizontally: false
    property bool isEnlarged: false
    // The window that shows this tile outside the grid, or null.
    property var detachedWindow: null
    property string deviceName
    // Why the device's live view does not play, as the client keeps it for
    // the device (any tile that shows the device says it).
    property string issueText
    // One of the example cameras a new media server makes, whose address
    // nobody has set yet (a camera the user added on the same address is
    // not one).
    property bool exampleCamera: false
    readonly property string exampleHint: qsTr("This is the example camera. To watch your own camera, right-click here, choose Edit and enter its URL.")
    // What the tile says over the broken link: no connection at all, else
    // the kept reason, after the example camera's hint on an example camera.
    readonly property string shownIssue: !globalObjects.networkConnectionState
                                         ? qsTr("No connection to the media server")
                                         : !exampleCamera ? issueText
                                                          : issueText === "" ? exampleHint
                                                                             : exampleHint + "\n" + issueText
    property var player: null
    property bool deleting: false
    readonly property bool empty: !deviceId || deviceId == 0
    readonly property bool playing: player !== null && player.state === VlcPlayer.Playing

    signal doubleClicked()

    color: appStyle.themeColor
    clip: true

    // A device's detection names and colours.
    readonly property var shownObjects: ["person", "car", "cat", "dog", "bicycle", "bus"]
    readonly property var objectNames: ["background", "aeroplane", "bicycle", "bird", "boat", "bottle", "bus",
        "car", "cat", "chair", "cow", "diningtable", "dog", "horse", "motorbike", "person", "pottedplant",
        "sheep", "sofa", "train", "tvmonitor"]
    readonly property var objectColours: ["magenta", "blue", "cyan", "green", "yellow", "red"]
    property var objects: []
    property var faces: []
    property var plates: []

    function colourOf(name) {
        var i = objectNames.indexOf(name)
        return i < 0 ? "black" : objectColours[(i * 123457) % 6]
    }

    function deviceRow() {
        var controller = globalObjects.deviceController
        var at = controller.originalModel.findId(String(deviceId))
        return at >= 0 ? controller.originalModel.originalData(at) : null
    }

    // Whether no device is shown, read in handlers that may run before the
    // binding of `empty` has followed a change of `deviceId`.
    function isEmpty() { return !deviceId || deviceId == 0 }

    function attachPlayer() {
        if (player && player.tile === tile)
            player.tile = null
        player = null
        if (isEmpty())
            return
        var found = globalObjects.mediaPlayerContainer.find(deviceId)
        if (found) {
            found.tile = tile
            player = found
        }
        var row = deviceRow()
        deviceName = row ? String(row.deviceName) : ""
        exampleCamera = isExampleRow(row)
    }
    // The example cameras' rows as the media server makes them on its first
    // start: their fixed ids, names and addresses. A row that differs in any
    // of them is a camera of the user's, whatever its address.
    readonly property var exampleRows: [{"id": 2, "deviceName": "Default camera 0", "source": "rtsp://127.0.0.1/abc"},
        {"id": 3, "deviceName": "Default camera 1", "source": "rtsp://127.0.0.1:8554/live"}]
    function isExampleRow(row) {
        if (!row)
            return false
        for (var i = 0; i < exampleRows.length; ++i)
            if (String(row.id) === String(exampleRows[i].id) && String(row.deviceName) === exampleRows[i].deviceName
                    && String(row.source) === exampleRows[i].source)
                return true
        return false
    }

    onDeviceIdChanged: {
        deleting = false
        objects = []
        faces = []
        plates = []
        recIndicator.hide()
        issueText = isEmpty() ? "" : globalObjects.liveIssueOf(deviceId)
        attachPlayer()
        if (!isEmpty())
            askRecState()
    }
    Component.onCompleted: {
        if (!isEnlarged)
            askRecState()
        issueText = isEmpty() ? "" : globalObjects.liveIssueOf(deviceId)
        attachPlayer()
    }
    Component.onDestruction: if (player && player.tile === tile) player.tile = null
    // A tile that showed this device's player too (an enlarged copy) went
    // away: this one takes the player back, so that what the live answers
    // say about the device reaches a tile that is shown.
    Connections {
        target: tile.player
        ignoreUnknownSignals: true
        function onTileChanged() {
            if (tile.player && tile.player.tile === null && !tile.isEmpty())
                tile.player.tile = tile
        }
    }

    function askRecState() {
        globalObjects.deviceRecStateController.trGetList()
    }

    Connections {
        target: globalObjects
        function onMediaPlayerInited(newId) { if (newId == tile.deviceId) tile.attachPlayer() }
        function onLiveIssueChanged(id) {
            if (id == tile.deviceId && !tile.isEmpty())
                tile.issueText = globalObjects.liveIssueOf(id)
        }
        // Removed by any connection of the user: the media server's push.
        function onDeviceRemoved(id) { tile.dropDevice(id) }
    }
    // The tile's device is gone: the tile and its cell become empty.
    function dropDevice(id) {
        if (id != tile.deviceId || tile.isEmpty())
            return
        tile.deleting = false
        recIndicator.hide()
        if (tile.holder)
            tile.holder.deviceId = 0
        else if (tile.detachedWindow)
            tile.deviceId = 0
    }
    Connections {
        target: tile.player
        function onStateChanged() {
            if (tile.player.state === VlcPlayer.Ended)
                tile.player.play()
        }
    }
    Connections {
        target: globalObjects.deviceController
        // The device list and its refreshes after the media server's pushes:
        // the name and the switch follow a rename or a switch made anywhere.
        function onSaGetList(answer) {
            if (String(answer._receiver) !== globalObjects.deviceController.objectNumber || answer.RES !== true
                    || tile.isEmpty())
                return
            var entries = answer.entries || []
            for (var i = 0; i < entries.length; ++i) {
                if (entries[i].id != tile.deviceId)
                    continue
                if (entries[i].deviceName !== undefined)
                    tile.deviceName = String(entries[i].deviceName)
                if (entries[i].enabled !== undefined)
                    tile.setCell("tileEnabled", entries[i].enabled === true)
                tile.exampleCamera = tile.isExampleRow(entries[i])
            }
        }
        function onSaUpdate(answer) {
            if (answer.RES !== true || !answer.requestParams || !answer.requestParams.values
                    || answer.requestParams.values.id != tile.deviceId || tile.isEmpty())
                return
            var entry = answer.entry || {}
            if (entry.deviceName !== undefined) tile.deviceName = entry.deviceName
            // The answer holds the whole row as stored: a renamed example
            // camera, or one given another address, is the user's.
            if (answer.entry)
                tile.exampleCamera = tile.isExampleRow(entry)
            if (entry.rotation !== undefined) tile.setCell("rotateAngle", Number(entry.rotation))
            if (entry.ignoreAspectRatio !== undefined) tile.setCell("ignoreAspectRatio", entry.ignoreAspectRatio)
            if (entry.mirrorVertically !== undefined) tile.setCell("mirrorVertically", entry.mirrorVertically)
            if (entry.mirrorHorizontally !== undefined) tile.setCell("mirrorHorizontally", entry.mirrorHorizontally)
            if (entry.enabled !== undefined) tile.setCell("tileEnabled", entry.enabled === true)
        }
        function onSaRemove(answer) {
            if (answer.RES !== true || !answer.requestParams || !answer.requestParams.values)
                return
            tile.dropDevice(answer.requestParams.values.id)
        }
        function onSrObjectsDetected(push) {
            if (tile.isEmpty() || push.deviceID != tile.deviceId)
                return
            var shown = []
            var list = push.objects || []
            for (var i = 0; i < list.length; ++i)
                if (tile.shownObjects.indexOf(list[i].objectName) >= 0)
                    shown.push(list[i])
            tile.objects = shown
            objectsTimer.restart()
        }
        function onSrFaceDetected(push) {
            if (tile.isEmpty() || push.deviceID != tile.deviceId)
                return
            var list = tile.faces.slice()
            list.push("data:image/jpg;base64," + push.base64)
            while (list.length * tile.width / 14 > tile.width + 0.5)
                list.shift()
            tile.faces = list
            facesTimer.restart()
        }
        function onSrLicplateDetected(push) {
            if (tile.isEmpty() || push.deviceID != tile.deviceId)
                return
            var list = tile.plates.slice()
            list.push("data:image/jpg;base64," + push.base64)
            while (list.length * tile.width / 5 > tile.width + 0.5)
                list.shift()
            tile.plates = list
            platesTimer.restart()
        }
    }
    Connections {
        target: globalObjects.deviceRecStateController
        function onRecState(entry) {
            if (tile.isEmpty() || entry.rstIDDevice != tile.deviceId)
                return
            if (entry.recState === "recording") {
                var seconds = Math.round((Date.now() - Number(entry.dtRecStarted)) / 1000)
                recIndicator.show(Math.max(0, seconds))
            } else {
                recIndicator.hide()
            }
        }
    }
    Connections {
        target: NET
        function onConnectionState(isConnected) { if (!isConnected) recIndicator.hide() }
    }

    // The enlarged tile follows its device's cell (bound in the grid).
    function setCell(name, value) {
        if (holder)
            holder[name] = value
        else if (!isEnlarged)
            tile[name] = value
    }

    Timer { id: objectsTimer; interval: 1200; onTriggered: tile.objects = [] }
    Timer { id: facesTimer; interval: 5000; onTriggered: tile.faces = [] }
    Timer { id: platesTimer; interval: 5000; onTriggered: tile.plates = [] }

    // The video, turned and mirrored as the device asks.
    Item {
        id: videoLayer
        objectName: "videoLayer"
        anchors.fill: parent
        visible: tile.playing && !tile.empty
        VlcVideoSurface {
            id: surface
            objectName: "videoSurface"
            anchors.fill: parent
            source: tile.playing ? tile.player : null
            fillMode: tile.ignoreAspectRatio ? VlcVideoSurface.Stretch : VlcVideoSurface.PreserveAspectFit
            transform: Matrix4x4 {
                matrix: {
                    var m = globalObjects.utils.getRotationMatrix(surface, tile.mirrorVertically,
                                                                  tile.mirrorHorizontally, tile.rotateAngle,
                                                                  tile.ignoreAspectRatio)
                    return m
                }
            }
        }
        // Object labels.
        Repeater {
            model: tile.objects
            delegate: Item {
                readonly property var coord: modelData.coord || {}
                height: tile.height / 10
                width: height * 2
                x: (Number(coord.x) + Number(coord.width) / 2) * videoLayer.width
                y: Number(coord.y) * videoLayer.height - height
                opacity: 0.5
                readonly property color colour: tile.colourOf(modelData.objectName)
                Canvas {
                    anchors.fill: parent
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = parent.colour
                        ctx.lineWidth = 2
                        ctx.beginPath()
                        ctx.moveTo(0, height)
                        ctx.lineTo(width * 0.1, height / 2 + 10)
                        ctx.lineTo(width * 0.9, height / 2 + 10)
                        ctx.stroke()
                    }
                }
                Text {
                    objectName: "objectLabel"
                    anchors.centerIn: parent
                    font.bold: true
                    font.pixelSize: Math.max(8, parent.height / 3)
                    color: parent.colour
                    text: modelData.objectName + " (" + Number(Number(modelData.percent) * 100).toPrecision(3) + "%)"
                }
            }
        }
    }

    // Empty: the offer to add a camera.
    Item {
        objectName: "emptyLayer"
        anchors.fill: parent
        visible: tile.empty
        Image {
            id: addIcon
            x: parent.width * 0.04
            y: parent.height * 0.27
            height: parent.height / 2
            width: height
            sourceSize: Qt.size(128, 128)
            source: "qrc:/img/tiles/add_cam_on.png"
            fillMode: Image.PreserveAspectFit
        }
        // Beside the icon, never over it: a text wider than the room left
        // takes a smaller font.
        Text {
            objectName: "addCameraText"
            anchors.left: addIcon.right
            anchors.leftMargin: parent.width * 0.03
            anchors.right: parent.right
            anchors.rightMargin: parent.width * 0.04
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: qsTr("Add camera")
            color: "white"
            font.pixelSize: Math.max(6, parent.height / 7)
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
        }
    }

    // Recording: the running time, "REC" and a blinking dot, on a dark
    // backing that keeps them readable on a bright picture.
    Rectangle {
        objectName: "recBacking"
        anchors.fill: recIndicator
        anchors.margins: -3
        radius: 3
        color: "#a0000000"
        visible: recIndicator.visible
    }
    Row {
        id: recIndicator
        objectName: "recIndicator"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        spacing: 4
        visible: false
        function show(seconds) {
            recTimer.stop()
            recTimer.count = seconds
            recTimer.start(seconds)
            visible = true
        }
        function hide() {
            recTimer.stop()
            visible = false
        }
        TextTimer {
            id: recTimer
            font: Qt.font({"pixelSize": Math.max(6, Math.round(tile.height / 9))})
        }
        Text {
            text: "REC"
            color: "white"
            font.pixelSize: Math.max(6, tile.height / 9)
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            id: recDot
            width: Math.max(6, tile.height / 12)
            height: width
            radius: width / 2
            color: "red"
            anchors.verticalCenter: parent.verticalCenter
            Behavior on opacity { NumberAnimation { duration: 50 } }
            Timer {
                interval: 1000
                repeat: true
                running: recIndicator.visible
                onTriggered: recDot.opacity = recDot.opacity > 0 ? 0 : 1
            }
        }
    }

    Rectangle {
        objectName: "errorLayer"
        anchors.fill: parent
        visible: tile.player !== null && tile.player.state === VlcPlayer.Error
        color: appStyle.errorColor
    }
    Rectangle {
        objectName: "deletionLayer"
        anchors.fill: parent
        color: "#90000000"
        visible: opacity > 0
        opacity: tile.deleting ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
    Item {
        objectName: "disabledLayer"
        anchors.fill: parent
        visible: !tile.empty && !tile.tileEnabled
        Image {
            anchors.centerIn: parent
            width: Math.min(parent.height / 2, 128)
            height: width
            sourceSize: Qt.size(128, 128)
            source: "qrc:/img/tiles/hide.png"
        }
    }
    Rectangle {
        id: issuesLayer
        objectName: "issuesLayer"
        anchors.fill: parent
        visible: !tile.empty && !tile.playing && tile.tileEnabled
        color: "#F79442"
        // The icon alone is centred in the tile; with the reason under it
        // both are centred in the room above the name bar. A small tile
        // gives the reason the room of the icon and a smaller font; what
        // still does not fit is shown whole in a tool tip under the pointer
        // and in the enlarged tile.
        Item {
            id: issueRoom
            anchors.fill: parent
            anchors.bottomMargin: issueLine.visible ? 18 : 0
            readonly property bool roomForIcon: !issueLine.visible || height >= 96
            Column {
                anchors.centerIn: parent
                spacing: 2
                Image {
                    id: brokenLink
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: issueRoom.roomForIcon
                    width: issueLine.visible ? Math.min(issueRoom.height / 3, 96)
                                             : Math.max(0, Math.min(issueRoom.height / 2, 128))
                    height: width
                    sourceSize: Qt.size(128, 128)
                    source: "qrc:/img/tiles/broken-link.png"
                }
                Text {
                    id: issueLine
                    objectName: "issueText"
                    width: issueRoom.width - 8
                    height: Math.max(0, issueRoom.height - (brokenLink.visible ? brokenLink.height + 2 : 0) - 4)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.pixelSize: Math.max(8, Math.min(16, tile.height / 10))
                    fontSizeMode: Text.Fit
                    minimumPixelSize: 8
                    text: tile.shownIssue
                    color: "white"
                    visible: text !== ""
                    // Not all of the reason shows in the tile.
                    readonly property bool cut: truncated || contentHeight > height + 0.5 || height < font.pixelSize
                }
            }
        }
        ToolTip {
            objectName: "issueToolTip"
            text: tile.shownIssue
            delay: 300
            visible: issuesLayer.visible && issueLine.visible && issueLine.cut && pointer.containsMouse
        }
    }

    // Licence plates above the faces, both above the name bar.
    Row {
        objectName: "platesRow"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18 + (facesRow.visible ? facesRow.height : 0)
        visible: tile.plates.length > 0
        Repeater {
            model: tile.plates
            delegate: Image { width: tile.width / 5; height: tile.height / 14; source: modelData }
        }
    }
    Row {
        id: facesRow
        objectName: "facesRow"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        height: tile.width / 14
        visible: tile.faces.length > 0
        Repeater {
            model: tile.faces
            delegate: Image { width: tile.width / 14; height: width; source: modelData }
        }
    }

    Rectangle {
        objectName: "nameBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 18
        color: "#66000000"
        visible: !tile.empty
        Text {
            objectName: "nameText"
            anchors.left: parent.left
            anchors.right: behindBadge.visible ? behindBadge.left : parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            verticalAlignment: Text.AlignVCenter
            text: tile.deviceName
            color: "white"
            elide: Text.ElideRight
            font.pixelSize: parent.height * 0.9
        }
        // The decoder cannot keep up: the picture skips ahead to stay close
        // to real time (the player skipped pictures in the last seconds).
        Rectangle {
            id: behindBadge
            objectName: "behindBadge"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: behindText.implicitWidth + 8
            color: "#F79442"
            visible: tile.playing && tile.player.behind === true
            Text {
                id: behindText
                objectName: "behindText"
                anchors.centerIn: parent
                text: qsTr("Behind")
                color: "white"
                font.pixelSize: parent.height * 0.8
            }
        }
    }

    // Pointer: the menu, double-click, tearing the tile off as a window that
    // the grid then carries and drops (on a cell, or anywhere as a window).
    MouseArea {
        id: pointer
        objectName: "tilePointer"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        property point pressPoint
        property bool dragging: false
        // The press ended a drag: its release is no click on the cell.
        property bool dropped: false
        onPressed: {
            pressPoint = Qt.point(mouse.x, mouse.y)
            dragging = false
            dropped = false
        }
        onPositionChanged: {
            if (dragging || tile.isEnlarged || tile.empty || !tile.grid || !(mouse.buttons & Qt.LeftButton))
                return
            if (Math.abs(mouse.x - pressPoint.x) + Math.abs(mouse.y - pressPoint.y) > 10) {
                dragging = true
                tile.grid.startTileDrag(tile, pressPoint, tile.mapToGlobal(mouse.x, mouse.y))
            }
        }
        onReleased: {
            if (!dragging)
                return
            dragging = false
            dropped = true
        }
        onClicked: {
            if (dropped)
                return
            if (mouse.button === Qt.RightButton) {
                tile.openMenu(mouse.x, mouse.y)
                return
            }
            if (tile.empty && !tile.isEnlarged)
                tile.openEditor({"state": "ADD", "tileIndex": tile.tileIndex})
            else if (!tile.empty && globalObjects.viewTakenElsewhere(tile.deviceId) && tile.online())
                globalObjects.takeViewBack(tile.deviceId)
        }
        onDoubleClicked: if (mouse.button === Qt.LeftButton) tile.doubleClicked()
    }

    // Whether a request can go to the media server now; without a
    // connection the user is told so, and nothing is sent.
    function online() {
        if (globalObjects.networkConnectionState)
            return true
        globalObjects.connectionLostDialog()
        return false
    }

    function openEditor(properties) {
        if (!online())
            return
        globalObjects.utils.createDynamicObject(null, "qrc:/qml/devices/deviceEditor/DeviceEditor.qml",
                                                Object.assign({"isWindow": true}, properties))
    }

    function setEnabled(enabled) {
        if (!online())
            return
        globalObjects.deviceController.trUpdate({"values": {"id": tile.deviceId, "enabled": enabled}})
    }

    function openMenu(x, y) {
        var row = deviceRow()
        var enabled = row ? row.enabled === true : tile.tileEnabled
        var inCell = !isEnlarged && !detachedWindow
        middleItem.accessible = inCell && tileIndex === 0 && grid && grid.isBigMode
        bigItem.accessible = inCell && !empty && (tileIndex !== 0 || (grid && !grid.isBigMode))
        enableItem.accessible = !empty
        enableItem.text = enabled ? qsTr("Disable") : qsTr("Enable")
        enableItem.nextEnabled = !enabled
        addItem.accessible = empty
        editItem.accessible = !empty
        deleteItem.accessible = !empty
        menu.popup(tile, x, y)
    }

    Component {
        id: deleteQuestionComponent
        DeleteDeviceQuestion {}
    }

    function askDelete() {
        if (!online())
            return
        var askedId = tile.deviceId
        var question = deleteQuestionComponent.createObject(vexoMainApplicationWindow,
                                                            {"deviceName": tile.deviceName})
        if (!question)
            return
        question.accepted.connect(function() {
            if (askedId != tile.deviceId)
                return
            if (!globalObjects.networkConnectionState) {
                globalObjects.connectionLostDialog()
                return
            }
            tile.deleting = true
            globalObjects.deviceController.trRemove({"values": {"id": askedId}})
        })
    }

    VexoMenu {
        id: menu
        objectName: "tileMenu"
        VexoMenuItem {
            id: middleItem
            objectName: "menuMiddleMode"
            text: qsTr("Middle mode")
            onTriggered: {
                tile.grid.isBigMode = false
                tile.grid.refillGrid()
            }
        }
        VexoMenuItem {
            id: bigItem
            objectName: "menuBigMode"
            text: qsTr("Big mode")
            onTriggered: {
                var grid = tile.grid
                var wasBig = grid.isBigMode
                grid.swapTilesByIndex(0, tile.tileIndex)
                if (!wasBig) {
                    grid.isBigMode = true
                    grid.refillGrid()
                }
            }
        }
        VexoMenuItem {
            id: enableItem
            objectName: "menuEnable"
            property bool nextEnabled: false
            onTriggered: tile.setEnabled(nextEnabled)
        }
        VexoMenuItem {
            id: addItem
            objectName: "menuAdd"
            text: qsTr("Add")
            onTriggered: tile.openEditor({"state": "ADD", "tileIndex": tile.tileIndex})
        }
        VexoMenuItem {
            id: editItem
            objectName: "menuEdit"
            text: qsTr("Edit")
            onTriggered: tile.openEditor({"state": "EDIT", "id": tile.deviceId})
        }
        VexoMenuItem {
            id: deleteItem
            objectName: "menuDelete"
            text: qsTr("Delete")
            // Asked once the menu has closed.
            onTriggered: Qt.callLater(tile.askDelete)
        }
    }
}
