import QtQuick 2.15
import QtQuick.Window 2.15
import "../buttons"
import ".."

// The drawn title bar of a frameless window: icon, left content, title,
// right content and the window buttons. The whole bar moves the window.
Rectangle {
    id: root

    property var window: null
    property string title
    property int titleAlignment: Qt.AlignHCenter
    property alias icon: appIcon
    property Component leftContentDelegate: null
    property Component rightContentDelegate: null
    property alias windowButtons: windowButtons
    property alias dragArea: dragArea
    property alias buttons: windowButtons.buttons
    property alias buttonsEnable: windowButtons.buttonsEnable

    height: 42
    color: enabled ? appStyle.themeColor : "grey"

    DragArea {
        id: dragArea
        anchors.fill: parent
        window: root.window
        maximizeEnabled: windowButtons.buttons & windowButtons.maximizeButton
    }

    Row {
        id: leftRow
        anchors.left: parent.left
        anchors.leftMargin: 5
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        Image {
            id: appIcon
            width: 32
            height: 32
            visible: false
            source: "qrc:/img/menuBar/white_app_icon.ico"
            sourceSize: Qt.size(32, 32)
            anchors.verticalCenter: parent.verticalCenter
        }
        Loader {
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.leftContentDelegate
        }
    }

    Text {
        id: titleLabel
        anchors.left: leftRow.right
        anchors.right: rightRow.left
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: root.titleAlignment & Qt.AlignLeft ? 10 : 0
        rightPadding: root.titleAlignment & Qt.AlignRight ? 10 : 0
        horizontalAlignment: root.titleAlignment & Qt.AlignLeft ? Text.AlignLeft
                             : (root.titleAlignment & Qt.AlignRight ? Text.AlignRight : Text.AlignHCenter)
        text: root.title
        font.pixelSize: 18
        color: "white"
        linkColor: "white"
        elide: Text.ElideMiddle
        textFormat: Text.StyledText
        onLinkActivated: Qt.openUrlExternally(link)
    }

    Row {
        id: rightRow
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        Loader {
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.rightContentDelegate
        }
        WindowButtons {
            id: windowButtons
            height: root.height
            window: root.window
            onClosePressed: if (root.window) root.window.close()
        }
    }
}
