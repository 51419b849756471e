import QtQuick 2.15
import "../components"

// The archive page (filled with the archive timeline).
VexoFrame {
    background: appStyle.backgroundColor
    property var url
    property var initProperties
}
