import QtQuick 2.15

// The icon of a button: its image, size and visibility.
QtObject {
    property url source
    property int width: 24
    property int height: 24
    property bool visible: source != ""
}
