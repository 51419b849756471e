import QtQuick 2.15

// The 54 by 54 help button; the window that shows it opens the help page.
VexoButton {
    width: 54
    height: 54
    implicitWidth: 54
    implicitHeight: 54
    display: VexoButton.IconOnly
    icon.source: "qrc:/img/buttons/help.png"
    icon.width: 40
    icon.height: 40
    baseBorder: "transparent"
}
