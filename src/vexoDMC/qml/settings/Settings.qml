import QtQuick 2.15
import "../components"

// The settings page (filled with the settings screens); the menu also opens it
// in a window of its own.
VexoFrame {
    background: appStyle.backgroundColor
    property var url
    property var initProperties
}
