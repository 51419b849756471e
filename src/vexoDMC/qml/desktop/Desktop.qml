import QtQuick 2.15
import "../components"

// The live desktop page (the tile grid comes with the live view).
VexoFrame {
    background: appStyle.backgroundColor
    property var tileGrid: null
    property var url
    property var initProperties
}
