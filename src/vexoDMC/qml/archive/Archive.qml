import QtQuick 2.15
import "../components"

// The archive page (filled with the archive timeline).
VexoFrame {
    background: appStyle.backgroundColorLight
    property var url
    property var initProperties
}
