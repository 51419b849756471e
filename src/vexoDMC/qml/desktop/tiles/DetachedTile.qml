import QtQuick 2.15
import QtQuick.Window 2.15

// A device's tile torn off the grid into a window of its own (a camera on a
// second screen). A double click switches full screen on and off; closing the
// window puts the device back into a free cell. The grid makes, moves and
// ends these windows; it holds them in its `detachedWindows`.
// Thread: the GUI thread. Owner: the tile grid.
Window {
    id: win
    objectName: "detachedTile"

    property var grid: null
    property alias tile: tile
    readonly property var deviceId: tile.deviceId

    title: tile.deviceName
    color: "black"
    flags: Qt.Window
    minimumWidth: 160
    minimumHeight: 90

    // The device's picture settings, as a cell holds them.
    function takeState() {
        return {"id": tile.deviceId, "tileEnabled": tile.tileEnabled, "rotateAngle": tile.rotateAngle,
                "ignoreAspectRatio": tile.ignoreAspectRatio, "mirrorVertically": tile.mirrorVertically,
                "mirrorHorizontally": tile.mirrorHorizontally}
    }
    function putState(state) {
        tile.tileEnabled = state.tileEnabled
        tile.rotateAngle = state.rotateAngle
        tile.ignoreAspectRatio = state.ignoreAspectRatio
        tile.mirrorVertically = state.mirrorVertically
        tile.mirrorHorizontally = state.mirrorHorizontally
        tile.deviceId = state.id
    }
    // Full screen covers the window's screen also where no window manager
    // does it; back, the window takes its place again.
    property rect normalPlace
    function toggleFullScreen() {
        if (win.visibility === Window.FullScreen) {
            win.showNormal()
            win.x = normalPlace.x
            win.y = normalPlace.y
            win.width = normalPlace.width
            win.height = normalPlace.height
            return
        }
        normalPlace = Qt.rect(win.x, win.y, win.width, win.height)
        win.showFullScreen()
        win.x = win.screen.virtualX
        win.y = win.screen.virtualY
        win.width = win.screen.width
        win.height = win.screen.height
    }

    // Where the window is kept in the client's settings: its place, or the
    // place it goes back to from full screen. Stored once it rests, as the
    // window system reports it.
    readonly property rect place: win.visibility === Window.FullScreen ? normalPlace
                                                                        : Qt.rect(win.x, win.y, win.width, win.height)
    onPlaceChanged: placeTimer.restart()
    Timer {
        id: placeTimer
        interval: 300
        onTriggered: if (win.grid) win.grid.storeWindowPlaces()
    }

    // Closed by the user: the device goes back into the grid, or the window
    // stays when no cell is free.
    onClosing: {
        if (win.grid && !win.grid.returnDetached(win))
            close.accepted = false
    }

    Tile {
        id: tile
        anchors.fill: parent
        grid: win.grid
        detachedWindow: win
        onDoubleClicked: win.toggleFullScreen()
        // A removed device takes its window along.
        onDeviceIdChanged: if (isEmpty() && win.grid) win.grid.forgetDetached(win)
    }

    Shortcut {
        sequence: "Esc"
        context: Qt.WindowShortcut
        onActivated: win.visibility === Window.FullScreen ? win.toggleFullScreen() : win.close()
    }
}
