import QtQuick 2.15
import QtQuick.Controls 2.15

// A menu on the frame border colour.
Menu {
    id: menu
    delegate: VexoMenuItem {}
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 32
        color: appStyle.frameBorderColor
    }
}
