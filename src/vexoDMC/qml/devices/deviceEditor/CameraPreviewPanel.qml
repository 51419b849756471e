import QtQuick 2.15
import QmlVlc 0.1

// The camera editor's preview: a 16:9 area that shows the product's sign
// until a source test starts, then the tested address's picture, turned
// and mirrored as the editor's buttons say.
Item {
    id: panel
    objectName: "cameraPreviewPanel"

    property int rotation: 0
    property bool mirrorVertically: false
    property bool mirrorHorizontally: false
    property bool ignoreAspectRatio: false
    property alias player: player

    height: width * 9 / 16

    function start(address) {
        player.mrl = address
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
}
