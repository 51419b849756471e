import QtQuick 2.15
import QtQuick.Controls 2.15

// A menu entry: white text indented 30, a drawn arrow for sub-menus; an
// entry that is not `accessible` takes no room.
MenuItem {
    id: item
    property bool accessible: true

    implicitWidth: 200
    implicitHeight: accessible ? 32 : 0
    height: accessible ? 32 : 0
    visible: accessible
    font.pixelSize: 16

    contentItem: Text {
        leftPadding: 30
        text: item.text
        font: item.font
        color: "white"
        opacity: item.enabled ? 1.0 : 0.5
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    arrow: Canvas {
        x: item.width - width - 8
        y: (item.height - height) / 2
        width: 8
        height: 12
        visible: item.subMenu
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.moveTo(0, 0)
            ctx.lineTo(width, height / 2)
            ctx.lineTo(0, height)
            ctx.closePath()
            ctx.fillStyle = "white"
            ctx.fill()
        }
    }

    indicator: Item {}

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: item.accessible ? 32 : 0
        color: item.highlighted || item.activeFocus ? appStyle.themeColorDark : appStyle.themeColorLight
    }
}
