import QtQuick 2.15
import QmlVlc 0.1

// The camera editor's preview: a 16:9 area that shows the product's sign
// until a source test starts, then the tested address's picture (a camera's
// address through the same FFmpeg engine as the live tiles), turned and
// mirrored as the editor's buttons say, and the outcome in words.
Item {
    id: panel
    objectName: "cameraPreviewPanel"

    property int rotation: 0
    property bool mirrorVertically: false
    property bool mirrorHorizontally: false
    property bool ignoreAspectRatio: false
    property alias player: player
    property bool started: false
    // The outcome of the test, in words ("" before a test).
    readonly property string statusText: {
        if (!started)
            return ""
        switch (player.state) {
        case VlcPlayer.Playing:
            return qsTr("Playing")
        case VlcPlayer.Ended:
            return qsTr("The camera stopped sending pictures")
        case VlcPlayer.Error:
            switch (player.problem) {
            case VlcPlayer.Refused:
                return qsTr("The camera refused the connection")
            case VlcPlayer.NoAnswer:
                return qsTr("No answer within %1 s").arg(player.openTimeoutSeconds)
            case VlcPlayer.WrongLogin:
                return qsTr("Wrong login or password")
            }
            return qsTr("The address cannot be played")
        }
        return qsTr("Connecting...")
    }
    readonly property bool failed: started && player.state === VlcPlayer.Error

    height: width * 9 / 16

    function start(address) {
        player.stop()
        player.mrl = address
        started = true
        player.play()
        logo.opacity = 0
    }

    Component.onDestruction: player.stop()

    VlcPlayer { id: player }

    Rectangle {
        anchors.fill: parent
        color: "black"
        clip: true
        VlcVideoSurface {
            id: surface
            anchors.fill: parent
            source: player
            fillMode: panel.ignoreAspectRatio ? VlcVideoSurface.Stretch : VlcVideoSurface.PreserveAspectFit
            transform: Matrix4x4 {
                matrix: globalObjects.utils.getRotationMatrix(surface, panel.mirrorVertically, panel.mirrorHorizontally,
                                                              panel.rotation, panel.ignoreAspectRatio)
            }
        }
    }
    Rectangle {
        id: logo
        objectName: "previewLogo"
        anchors.fill: parent
        color: appStyle.themeColorDark
        Behavior on opacity { NumberAnimation { duration: 100 } }
        Text {
            anchors.centerIn: parent
            text: vexoMainApplicationWindow.appName
            color: "white"
            font.pixelSize: 40
        }
    }
    // At the top: the editor may show only the upper part of the preview.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: statusLabel.implicitHeight + 8
        visible: panel.statusText !== ""
        color: "#99000000"
        Text {
            id: statusLabel
            objectName: "previewStatus"
            anchors.fill: parent
            anchors.margins: 4
            text: panel.statusText
            color: panel.failed ? appStyle.badColor : "white"
            font.pixelSize: 14
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
