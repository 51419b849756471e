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
        if (cell.atRight)
            win.width = Math.max(minW, c.x - win.x + (root.rightEdgeWidth - k.x))
        if (cell.atBottom)
            win.height = Math.max(minH, c.y - win.y + (root.bottomEdgeWidth - k.y))
        if (cell.atLeft) {
            var newWidth = win.width - c.x + win.x + k.x
            if (newWidth <= minW) {
                win.x = win.x + win.width - minW
                win.width = minW
            } else {
                win.width = newWidth
                win.x = c.x - k.x
            }
        }
        if (cell.atTop) {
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
        id: cell
        property bool atLeft: false
        property bool atRight: false
        property bool atTop: false
        property bool atBottom: false
        x: atLeft ? 0 : (atRight ? root.width - root.rightEdgeWidth : root.leftEdgeWidth)
        y: atTop ? 0 : (atBottom ? root.height - root.bottomEdgeWidth : root.topEdgeWidth)
        width: atLeft ? root.leftEdgeWidth : (atRight ? root.rightEdgeWidth
                                                  : Math.max(0, root.width - root.leftEdgeWidth - root.rightEdgeWidth))
        height: atTop ? root.topEdgeWidth : (atBottom ? root.bottomEdgeWidth
                                                  : Math.max(0, root.height - root.topEdgeWidth - root.bottomEdgeWidth))
        cursorShape: (atTop && atLeft) || (atBottom && atRight) ? Qt.SizeFDiagCursor
                     : (atTop && atRight) || (atBottom && atLeft) ? Qt.SizeBDiagCursor
                     : (atLeft || atRight) ? Qt.SizeHorCursor : Qt.SizeVerCursor
        onPressed: {
            root.clickPos = Qt.point(mouse.x, mouse.y)
            root.activeCell = cell
        }
        onReleased: root.activeCell = null
    }

    Cell { objectName: "topLeft"; atTop: true; atLeft: true }
    Cell { objectName: "top"; atTop: true }
    Cell { objectName: "topRight"; atTop: true; atRight: true }
    Cell { objectName: "left"; atLeft: true }
    Cell { objectName: "right"; atRight: true }
    Cell { objectName: "bottomLeft"; atBottom: true; atLeft: true }
    Cell { objectName: "bottom"; atBottom: true }
    Cell { objectName: "bottomRight"; atBottom: true; atRight: true }

    Connections {
        target: EVENT_FILTER
        enabled: root.activeCell !== null
        function onMouseMove(screenPos, localPos) { root.resizeTo(screenPos) }
        function onMouseButtonReleased(localPos, button) { root.activeCell = null }
    }
}
