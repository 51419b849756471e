import QtQuick 2.15
import QmlVlc 0.1

// The region of motion detection over the camera's live picture: four
// corner handles, dragged with their centres inside the picture, and the
// polygon through them. The corners are held as fractions of the picture's
// width and height, in the handles' order.
Item {
    id: crop
    objectName: "roiCrop"

    property var deviceId: 0
    readonly property int margin: 20
    // [x, y] fractions: top-left, top-right, bottom-right, bottom-left at first.
    property var points: [[0, 0], [1, 0], [1, 1], [0, 1]]
    property bool changed: false

    width: 500
    height: 290

    function setFromText(text) {
        var parts = String(text).split(" ")
        if (parts.length !== 4)
            return
        var result = []
        for (var i = 0; i < 4; ++i) {
            var xy = parts[i].split(":")
            var x = Number(xy[0])
            var y = Number(xy[1])
            if (xy.length !== 2 || isNaN(x) || isNaN(y))
                return
            result.push([Math.max(0, Math.min(1, x)), Math.max(0, Math.min(1, y))])
        }
        points = result
    }
    function toText() {
        var parts = []
        for (var i = 0; i < 4; ++i)
            parts.push(String(points[i][0]) + ":" + String(points[i][1]))
        return parts.join(" ")
    }

    Rectangle {
        id: picture
        objectName: "roiPicture"
        x: crop.margin
        y: crop.margin
        width: crop.width - 2 * crop.margin
        height: crop.height - 2 * crop.margin
        color: "black"
        VlcVideoSurface {
            anchors.fill: parent
            source: globalObjects.mediaPlayerContainer.find(crop.deviceId)
            fillMode: VlcVideoSurface.Stretch
        }
    }

    Canvas {
        id: polygon
        x: picture.x
        y: picture.y
        width: picture.width
        height: picture.height
        onPaint: {
            var ctx = getContext("2d")
            ctx.clearRect(0, 0, width, height)
            ctx.beginPath()
            for (var i = 0; i < 4; ++i) {
                var px = crop.points[i][0] * width
                var py = crop.points[i][1] * height
                if (i === 0)
                    ctx.moveTo(px, py)
                else
                    ctx.lineTo(px, py)
            }
            ctx.closePath()
            ctx.fillStyle = Qt.rgba(0.2, 0.6, 1.0, 0.35)
            ctx.fill()
            ctx.strokeStyle = "deepskyblue"
            ctx.lineWidth = 2
            ctx.stroke()
        }
    }
    onPointsChanged: polygon.requestPaint()

    Repeater {
        model: 4
        Rectangle {
            id: handle
            objectName: "roiHandle" + index
            width: 40
            height: 40
            radius: 20
            color: Qt.rgba(1, 1, 1, 0.5)
            border.color: "deepskyblue"
            border.width: 2
            x: picture.x + crop.points[index][0] * picture.width - width / 2
            y: picture.y + crop.points[index][1] * picture.height - height / 2
            MouseArea {
                anchors.fill: parent
                property point grab
                onPressed: grab = Qt.point(mouse.x, mouse.y)
                onPositionChanged: {
                    var p = mapToItem(picture, mouse.x - grab.x + handle.width / 2, mouse.y - grab.y + handle.height / 2)
                    var fx = Math.max(0, Math.min(1, p.x / picture.width))
                    var fy = Math.max(0, Math.min(1, p.y / picture.height))
                    var next = crop.points.slice()
                    next[index] = [fx, fy]
                    crop.points = next
                    crop.changed = true
                }
            }
        }
    }
}
