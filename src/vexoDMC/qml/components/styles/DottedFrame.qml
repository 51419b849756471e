import QtQuick 2.15

// A dotted rectangle outline: the focus frame of buttons and combo boxes.
Canvas {
    id: frame
    property color color: "white"
    property int lineWidth: 1
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onVisibleChanged: if (visible) requestPaint()
    onPaint: {
        var ctx = getContext("2d")
        ctx.clearRect(0, 0, width, height)
        ctx.strokeStyle = frame.color
        ctx.lineWidth = frame.lineWidth
        ctx.setLineDash([1, 2])
        ctx.strokeRect(0.5, 0.5, width - 1, height - 1)
    }
}
