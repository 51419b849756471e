import QtQuick 2.15

// "Exit" with a door that opens while the mouse is over it; as wide as its
// text needs (a translated text is longer), like every button.
VexoButton {
    id: control
    text: qsTr("Exit")
    height: 54
    implicitHeight: 54
    font.pixelSize: 20
    display: VexoButton.TextBeforeIcon
    icon.width: 40
    icon.height: 40
    icon.source: hovered ? "qrc:/img/buttons/opened_door.png" : "qrc:/img/buttons/closed_door.png"
    baseBorder: "transparent"
}
