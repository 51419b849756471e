import QtQuick 2.15
import "../components"

// The device table page (filled with the device editor).
VexoFrame {
    background: appStyle.backgroundColor
    property var tileGrid: null
    property var url
    property var initProperties
}
