import QtQuick 2.15
import QtQuick.Controls 2.15

// The menu bar of a title bar.
MenuBar {
    id: bar
    delegate: VexoMenuBarItem {}
    background: Item {}
}
