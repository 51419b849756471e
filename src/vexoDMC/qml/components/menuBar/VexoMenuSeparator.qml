import QtQuick 2.15
import QtQuick.Controls 2.15

// A one pixel line between menu entries.
MenuSeparator {
    topPadding: 0
    bottomPadding: 0
    contentItem: Rectangle {
        implicitWidth: 200
        implicitHeight: 1
        color: appStyle.backgroundColor
    }
}
