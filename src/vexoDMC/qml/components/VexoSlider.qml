import QtQuick 2.15
import QtQuick.Controls 2.15

// A slider from 0 to 100 with a round handle.
Slider {
    id: control
    from: 0
    to: 100
    value: 25

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: "#bdbebf"
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: appStyle.themeColor
        }
    }

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: 26
        height: 26
        radius: 13
        color: control.pressed ? appStyle.themeColorLight : "white"
        border.color: appStyle.themeColor
        border.width: 2
    }
}
