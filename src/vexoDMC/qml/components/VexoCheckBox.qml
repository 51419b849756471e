import QtQuick 2.15
import QtQuick.Controls 2.15

// The check box of the client: its text turns to the theme colour while
// pressed and fades while disabled.
CheckBox {
    id: control
    text: qsTr("CheckBox")
    checked: true
    font.pixelSize: 20

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        opacity: control.enabled ? 1.0 : 0.3
        color: control.down ? appStyle.themeColor : "black"
        verticalAlignment: Text.AlignVCenter
    }
}
