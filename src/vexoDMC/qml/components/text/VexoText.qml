import QtQuick 2.15

// Text: 16 pixels, the label's colours.
Text {
    font.pixelSize: 16
    verticalAlignment: Text.AlignVCenter
    color: enabled ? "black" : appStyle.lightness(appStyle.backgroundColor, 0.7)
}
