import QtQuick 2.15
import QtQuick.Controls 2.15

// An entry of the menu bar: white text, light theme colour when highlighted.
MenuBarItem {
    id: item
    implicitHeight: 42
    font.pixelSize: 20
    contentItem: Text {
        text: item.text
        font: item.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        color: item.highlighted ? appStyle.themeColorLight : "transparent"
    }
}
