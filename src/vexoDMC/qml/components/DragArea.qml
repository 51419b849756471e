import QtQuick 2.15
import QtQuick.Window 2.15

// Moves a frameless window: a left press remembers where the window was
// taken, then the application-wide mouse moves carry it. The top edge of the
// screen maximises a windowed window; moving a maximised one restores it
// under the cursor.
MouseArea {
    id: root

    property var window: null
    property bool maximizeEnabled: true
    property bool detachable: false
    property point clickPos: Qt.point(0, 0)
    property real opacityInMotion: 1.0
    property int visibilityOnDoubleClick: Window.Maximized
    property point contentAreaOffset: Qt.point(0, 0)
    property bool following: false

    signal mouseMove(point screenPos)

    acceptedButtons: Qt.LeftButton

    function screenSize() {
        var screen = root.window && root.window.screen ? root.window.screen : Screen
        return Qt.size(screen.width, screen.height)
    }

    function moveTo(screenPos) {
        root.mouseMove(screenPos)
        var win = root.window
        if (!win)
            return
        win.opacity = root.opacityInMotion
        var screen = screenSize()
        var windowed = win.visibility === Window.Windowed
        if (screenPos.y <= 0) {
            if (windowed && root.maximizeEnabled) {
                root.clickPos = Qt.point(root.clickPos.x * screen.width / Math.max(1, win.width),
                                         root.clickPos.y * screen.height / Math.max(1, win.height))
                win.visibility = root.visibilityOnDoubleClick
            }
            return
        }
        if (win.visibility === Window.Maximized || win.visibility === Window.FullScreen) {
            var wasWidth = Math.max(1, win.width)
            var wasHeight = Math.max(1, win.height)
            win.showNormal()
            root.clickPos = Qt.point(root.clickPos.x * win.width / wasWidth,
                                     root.clickPos.y * win.height / wasHeight)
        }
        win.x = screenPos.x - root.clickPos.x
        win.y = screenPos.y - root.clickPos.y
    }

    function finish() {
        if (!root.following)
            return
        root.following = false
        if (root.window)
            root.window.opacity = 1.0
        if (root.detachable && globalObjects.drag && globalObjects.drag.active)
            globalObjects.drag.drop()
    }

    onPressed: {
        root.clickPos = Qt.point(mouse.x + root.contentAreaOffset.x, mouse.y + root.contentAreaOffset.y)
        root.following = true
    }
    onReleased: finish()
    onDoubleClicked: {
        if (!root.window)
            return
        if (root.window.visibility === Window.Windowed) {
            if (root.maximizeEnabled)
                root.window.visibility = root.visibilityOnDoubleClick
        } else {
            root.window.showNormal()
        }
    }

    Connections {
        target: EVENT_FILTER
        enabled: root.following
        function onMouseMove(screenPos, localPos) { root.moveTo(screenPos) }
        function onMouseButtonReleased(localPos, button) { root.finish() }
    }
}
