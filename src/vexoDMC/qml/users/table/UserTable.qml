import QtQuick 2.15
import "../../components"

// The users table (filled with the users screen), opened from the menu in a
// window of its own.
VexoFrame {
    background: appStyle.backgroundColor
    property var url
    property var initProperties
}
