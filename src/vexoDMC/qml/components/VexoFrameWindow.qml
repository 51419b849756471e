import QtQuick 2.15
import QtQuick.Window 2.15

// The window that a frame moves into: transparent, closed by Esc, with a
// resize frame over its content.
Window {
    id: win

    property alias contentArea: contentArea
    property alias resizeFrame: resizeFrame
    property var frame: null

    color: "transparent"
    minimumWidth: 240
    minimumHeight: 240 / 16 * 9

    Behavior on opacity { NumberAnimation { duration: 200 } }

    Item {
        id: contentArea
        anchors.fill: parent
    }

    ResizeFrame {
        id: resizeFrame
        anchors.fill: parent
        window: win
        topEdgeWidth: 4
        z: 10
    }

    Shortcut {
        sequence: "Esc"
        context: Qt.WindowShortcut
        onActivated: win.close()
    }
}
