import QtQuick 2.15

// Label: 18 pixels, vertically centred, elided in the middle.
Text {
    font.pixelSize: 18
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideMiddle
    color: enabled ? "black" : appStyle.lightness(appStyle.backgroundColor, 0.7)
}
