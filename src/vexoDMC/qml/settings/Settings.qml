import QtQuick 2.15

// The settings page (filled with the settings screens). Opened as a separate
// window it takes the window properties and stays empty too.
Item {
    property bool isWindow: false
    property bool isTitleBar: false
    property bool isControlButtons: false
    property bool isTitle: false
    property string title: ""
    property int titleAlignment: Qt.AlignLeft
    property size initSize: Qt.size(0, 0)
    property var url
    property var objectsSettingName
    property var initProperties
    property var parentItem
}
