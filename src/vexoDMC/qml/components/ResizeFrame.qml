import QtQuick 2.15
import QtQuick.Window 2.15

// Resizes a frameless window from its edges and corners; present only while
// the window is windowed. The window's minimum size always holds, and the
// opposite edge stays where it was.
Item {
    id: root

    property var window: null
    property int topEdgeWidth: 20
    property int leftEdgeWidth: 20
    property int rightEdgeWidth: 20
    property int bottomEdgeWidth: 20

    visible: window !== null && window.visibility === Window.Windowed

    property var activeCell: null
    property point clickPos: Qt.point(0, 0)

    function resizeTo(c) {
        var win = root.window
        var cell = root.activeCell
        if (!win || !cell)
            return
        var k = root.clickPos
        var minW = win.minimumWidth
        var minH = win.minimumHeight
        if (cell.right)
            win.width = Math.max(minW, c.x - win.x + (root.rightEdgeWidth - k.x))
        if (cell.bottom)
            win.height = Math.max(minH, c.y - win.y + (root.bottomEdgeWidth - k.y))
        if (cell.left) {
            var newWidth = win.width - c.x + win.x + k.x
            if (newWidth <= minW) {
                win.x = win.x + win.width - minW
                win.width = minW
            } else {
                win.width = newWidth
                win.x = c.x - k.x
            }
        }
        if (cell.top) {
            var newHeight = win.height - c.y + win.y + k.y
            if (newHeight <= minH) {
                win.y = win.y + win.height - minH
                win.height = minH
            } else {
                win.height = newHeight
                win.y = c.y - k.y
            }
        }
    }

    component Cell: MouseArea {
        property bool left: false
        property bool right: false
        property bool top: false
        property bool bottom: false
        x: left ? 0 : (right ? root.width - root.rightEdgeWidth : root.leftEdgeWidth)
        y: top ? 0 : (bottom ? root.height - root.bottomEdgeWidth : root.topEdgeWidth)
        width: left ? root.leftEdgeWidth : (right ? root.rightEdgeWidth
                                                  : Math.max(0, root.width - root.leftEdgeWidth - root.rightEdgeWidth))
        height: top ? root.topEdgeWidth : (bottom ? root.bottomEdgeWidth
                                                  : Math.max(0, root.height - root.topEdgeWidth - root.bottomEdgeWidth))
        cursorShape: (top && left) || (bottom && right) ? Qt.SizeFDiagCursor
                     : (top && right) || (bottom && left) ? Qt.SizeBDiagCursor
                     : (left || right) ? Qt.SizeHorCursor : Qt.SizeVerCursor
        onPressed: {
            root.clickPos = Qt.point(mouse.x, mouse.y)
            root.activeCell = this
        }
        onReleased: root.activeCell = null
    }

    Cell { objectName: "topLeft"; top: true; left: true }
    Cell { objectName: "top"; top: true }
    Cell { objectName: "topRight"; top: true; right: true }
    Cell { objectName: "left"; left: true }
    Cell { objectName: "right"; right: true }
    Cell { objectName: "bottomLeft"; bottom: true; left: true }
    Cell { objectName: "bottom"; bottom: true }
    Cell { objectName: "bottomRight"; bottom: true; right: true }

    Connections {
        target: EVENT_FILTER
        enabled: root.activeCell !== null
        function onMouseMove(screenPos, localPos) { root.resizeTo(screenPos) }
        function onMouseButtonReleased(localPos, button) { root.activeCell = null }
    }
}
