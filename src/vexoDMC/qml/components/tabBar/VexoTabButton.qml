import QtQuick 2.15
import QtQuick.Controls 2.15

// A tab of 190 pixels: a 32 pixel icon beside 20 pixel text; the checked
// tab takes the background colour.
TabButton {
    id: tab

    property url iconSource

    width: 190
    implicitWidth: 190
    implicitHeight: TabBar.tabBar ? TabBar.tabBar.tabHeight : 70
    font.pixelSize: 20

    contentItem: Row {
        spacing: 8
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            sourceSize: Qt.size(32, 32)
            source: tab.iconSource
            visible: tab.iconSource != ""
            opacity: tab.enabled ? 1.0 : 0.5
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tab.text
            font: tab.font
            color: tab.checked ? "black" : "white"
            opacity: tab.enabled ? 1.0 : 0.5
        }
    }

    background: Rectangle {
        color: tab.checked ? appStyle.backgroundColor : appStyle.themeColor
    }
}
