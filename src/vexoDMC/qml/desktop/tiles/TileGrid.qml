import QtQuick 2.15
import QtQuick.Window 2.15
import VEXO 1.0

// The live tiles: the largest 16:9 rectangle of its parent divided by the
// chosen layout. In big mode the first cell spans several rows and columns.
// Each device sits in the cell of its "tileIndex" (else the last free one);
// moves between cells are stored back as "tileIndex". A dragged tile leaves
// its cell as a window ("tileIndex" -1): dropped on a cell it goes there,
// released anywhere else it stays a window. The client keeps the windows'
// places in its settings, so a rebuild or the next start shows a device
// stored at -1 in its window again (one without a window of its own takes a
// free cell, as any device without a place does).
Item {
    id: grid
    objectName: "tileGrid"

    enum Sizes { S1_1 = 1, S2_2, S3_3, S4_4, S4_4_ext, S5_5, S6_6, S8_8 }

    // columns (= rows) and the first cell's span in big mode, by size.
    readonly property var layouts: ({
        1: {"columns": 1, "span": 1}, 2: {"columns": 2, "span": 1}, 3: {"columns": 3, "span": 2},
        4: {"columns": 4, "span": 2}, 5: {"columns": 4, "span": 3}, 6: {"columns": 5, "span": 3},
        7: {"columns": 6, "span": 4}, 8: {"columns": 8, "span": 5}})

    property int size: TileGrid.Sizes.S4_4_ext
    property bool isBigMode: true
    property int spacing: 4
    readonly property int columns: layouts[size].columns
    // Middle mode (big mode off) gives every layout single cells only.
    readonly property int span: isBigMode ? layouts[size].span : 1
    readonly property int cellCount: columns * columns - span * span + 1
    property var cells: []
    // The cell whose tile is shown enlarged over the grid, or null.
    property var enlargedId: 0
    // The windows that show devices outside the cells.
    property var detachedWindows: []
    // The tile drag under way: the window carried, where the pointer holds
    // it, and where the tile came from (a cell's index, else -1, with the
    // window's place and size at the start).
    property var tileDrag: null
    property point lastScreenPos: Qt.point(0, 0)

    property DeviceController deviceController: DeviceController {}

    width: parent ? Math.min(parent.width, parent.height * 16 / 9) : 0
    height: width * 9 / 16
    anchors.centerIn: parent

    Component.onCompleted: {
        globalObjects.tileGrid = grid
        refillGrid()
    }

    Component { id: holderComponent; TileHolder {} }
    Component { id: detachedComponent; DetachedTile {} }

    Component.onDestruction: {
        var windows = detachedWindows
        detachedWindows = []
        for (var i = 0; i < windows.length; ++i)
            windows[i].destroy()
    }

    Connections {
        target: globalObjects
        function onMediaPlayerInited(id) { grid.initTile(id) }
    }
    // A device whose player was made before its row reached the list (its
    // announcement found no row to place) is placed when the row comes.
    Connections {
        target: globalObjects.deviceController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== globalObjects.deviceController.objectNumber || answer.RES !== true)
                return
            var entries = answer.entries || []
            for (var i = 0; i < entries.length; ++i)
                if (globalObjects.mediaPlayerContainer.find(entries[i].id))
                    grid.initTile(entries[i].id)
        }
    }

    // Where cell i lies, in columns and rows.
    function cellRect(i) {
        if (span > 1 && i === 0)
            return {"x": 0, "y": 0, "w": span, "h": span}
        var slot = span > 1 ? i - 1 : i
        for (var r = 0; r < columns; ++r)
            for (var c = 0; c < columns; ++c) {
                if (span > 1 && r < span && c < span)
                    continue
                if (slot === 0)
                    return {"x": c, "y": r, "w": 1, "h": 1}
                --slot
            }
        return {"x": 0, "y": 0, "w": 1, "h": 1}
    }

    function refillGrid() {
        enlargedId = 0
        // The old cells go at the next turn of the event loop; until then
        // they are nameless and hold no device.
        for (var k = 0; k < cells.length; ++k) {
            cells[k].retire()
            cells[k].destroy()
        }
        var made = []
        for (var i = 0; i < cellCount; ++i)
            made.push(holderComponent.createObject(cellArea, {"tileIndex": i, "grid": grid}))
        cells = made
        var proxy = deviceController.proxyModel
        proxy.sortRows("tileIndex", Qt.AscendingOrder)
        // Devices shown in windows take no cell.
        for (var p = 0, placed = 0; placed < cellCount; ++p) {
            var id = proxy.proxyData(p, "id")
            if (id === undefined || id === null || id === "")
                break
            if (!windowPlaceOf(rowOf(id)))
                ++placed
            initTile(id)
        }
    }

    // The windows' places in the client's settings: device id -> {x, y,
    // width, height}.
    readonly property string windowsSetting: "desktop/detachedTiles"
    function storedWindowPlaces() {
        try {
            var places = JSON.parse(String(SETTINGS.value(windowsSetting, "{}")))
            return places !== null && typeof places === "object" ? places : {}
        } catch (error) {
            return {}
        }
    }
    function storeWindowPlaces() {
        var places = {}
        for (var i = 0; i < detachedWindows.length; ++i) {
            var place = detachedWindows[i].place
            places[String(detachedWindows[i].deviceId)] = {"x": place.x, "y": place.y, "width": place.width,
                                                           "height": place.height}
        }
        SETTINGS.setValue(windowsSetting, JSON.stringify(places))
    }
    // Where the device's window was, when it is stored at -1 and had one.
    function windowPlaceOf(row) {
        if (!row || row.tileIndex === undefined || row.tileIndex === null || row.tileIndex === ""
                || Number(row.tileIndex) !== -1)
            return null
        var place = storedWindowPlaces()[String(row.id)]
        if (!place || !isFinite(place.x) || !isFinite(place.y))
            return null
        return {"x": Number(place.x), "y": Number(place.y), "width": Math.max(160, Number(place.width) || 0),
                "height": Math.max(90, Number(place.height) || 0)}
    }

    function rowOf(id) {
        var model = deviceController.originalModel
        var at = model.findId(String(id))
        return at >= 0 ? model.originalData(at) : null
    }

    function initTile(id) {
        var row = rowOf(id)
        if (!row || findTile(id, false, {}, []) || detachedOf(id))
            return
        var place = windowPlaceOf(row)
        if (place) {
            openDetached(stateOfRow(row), Qt.point(place.x, place.y), Qt.size(place.width, place.height))
            return
        }
        var cell = null
        var index = Number(row.tileIndex)
        if (row.tileIndex !== undefined && row.tileIndex !== null && index >= 0 && tileIsFree(index))
            cell = cells[index]
        else
            cell = findFreeTile(true, {}, [])
        if (cell)
            cell.putState(stateOfRow(row))
    }
    function stateOfRow(row) {
        return {"id": row.id, "tileEnabled": row.enabled === true, "rotateAngle": Number(row.rotation || 0),
                "ignoreAspectRatio": row.ignoreAspectRatio !== false, "mirrorVertically": row.mirrorVertically === true,
                "mirrorHorizontally": row.mirrorHorizontally === true}
    }

    function findTile(id, reverseMode, indexObj, excludedTileIndex) {
        var excluded = excludedTileIndex || []
        for (var n = 0; n < cells.length; ++n) {
            var i = reverseMode ? cells.length - 1 - n : n
            if (!reverseMode && excluded.indexOf(i) >= 0)
                continue
            if (cells[i].deviceId == id) {
                if (indexObj)
                    indexObj.value = i
                return cells[i]
            }
        }
        return null
    }
    function findFreeTile(reverseMode, indexObj, excludedTileIndex) {
        return findTile(0, reverseMode, indexObj, excludedTileIndex)
    }
    function tileIsFree(index) {
        return index < cells.length && cells[index].deviceId == 0
    }
    function swapTilesByIndex(indexOne, indexTwo) {
        var one = cells[indexOne]
        var two = cells[indexTwo]
        if (!one || !two)
            return
        var first = one.takeState()
        var second = two.takeState()
        one.putState(second)
        two.putState(first)
    }
    // Stores the place, and keeps the shared device list in step at once: a
    // rebuild before the server's answer places the device where it is now.
    function saveTileIndex(id, tileIndex) {
        deviceController.trUpdate({"values": {"id": id, "tileIndex": tileIndex}})
        deviceController.originalModel.updateValue(String(id), "tileIndex", tileIndex)
    }
    // The window that shows the device outside the cells, or null.
    function detachedOf(id) {
        for (var i = 0; i < detachedWindows.length; ++i)
            if (detachedWindows[i].deviceId == id)
                return detachedWindows[i]
        return null
    }
    // A window for the device (its picture settings in `state`) at a screen
    // place (null: centred on the grid's screen) and size.
    function openDetached(state, place, size) {
        var win = detachedComponent.createObject(null, {"grid": grid, "width": size.width,
                                                        "height": size.height})
        if (!win)
            return null
        if (place) {
            win.x = place.x
            win.y = place.y
        } else {
            var screen = grid.Window.window ? grid.Window.window.screen : null
            if (screen) {
                win.x = screen.virtualX + (screen.width - size.width) / 2
                win.y = screen.virtualY + (screen.height - size.height) / 2
            }
        }
        win.putState(state)
        detachedWindows = detachedWindows.concat([win])
        win.visible = true
        win.raise()
        storeWindowPlaces()
        return win
    }
    // The window goes; its device is shown elsewhere or nowhere.
    function forgetDetached(win) {
        var index = detachedWindows.indexOf(win)
        if (index < 0)
            return
        var rest = detachedWindows.slice()
        rest.splice(index, 1)
        detachedWindows = rest
        storeWindowPlaces()
        if (tileDrag && tileDrag.window === win)
            tileDrag = null
        win.tile.deviceId = 0
        win.visible = false
        win.destroy()
    }

    // A tile starts to move: a tile of a cell leaves it as a window under
    // the pointer ("tileIndex" -1) and its cell becomes free; a window is
    // carried as it is.
    function startTileDrag(tile, hotSpot, screenPos) {
        var drag = {"hotSpot": hotSpot, "fromIndex": -1}
        if (tile.detachedWindow) {
            var win = tile.detachedWindow
            drag.window = win
            drag.startPos = Qt.point(win.x, win.y)
            drag.startSize = Qt.size(win.width, win.height)
        } else if (tile.holder) {
            // A tile's place is stored: without a connection it stays.
            if (!globalObjects.networkConnectionState) {
                globalObjects.connectionLostDialog()
                return
            }
            var holder = tile.holder
            var state = holder.takeState()
            // The window has the cell's size, at most 640 by 360, and is
            // held at the same share of it as the cell was.
            var scale = Math.min(1, 640 / Math.max(1, holder.width), 360 / Math.max(1, holder.height))
            drag.hotSpot = Qt.point(hotSpot.x * scale, hotSpot.y * scale)
            drag.fromIndex = holder.tileIndex
            drag.startSize = Qt.size(Math.max(160, Math.round(holder.width * scale)),
                                     Math.max(90, Math.round(holder.height * scale)))
            drag.startPos = Qt.point(screenPos.x - drag.hotSpot.x, screenPos.y - drag.hotSpot.y)
            holder.deviceId = 0
            drag.window = openDetached(state, drag.startPos, drag.startSize)
            if (!drag.window)
                return
            saveTileIndex(state.id, -1)
        } else {
            return
        }
        drag.window.opacity = 0.8
        tileDrag = drag
        moveTileDrag(screenPos)
    }
    function moveTileDrag(screenPos) {
        lastScreenPos = screenPos
        if (!tileDrag)
            return
        tileDrag.window.x = screenPos.x - tileDrag.hotSpot.x
        tileDrag.window.y = screenPos.y - tileDrag.hotSpot.y
    }
    // Released: on a cell the tile goes into it, elsewhere it stays a window.
    function finishTileDrag(screenPos) {
        var drag = tileDrag
        if (!drag)
            return
        tileDrag = null
        drag.window.opacity = 1
        var index = cellAt(screenPos)
        // A window dropped on a cell stores its place: without a connection
        // it stays a window.
        if (index >= 0 && !globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            index = -1
        }
        if (index >= 0)
            dockDetached(drag.window, index, drag)
        else
            storeWindowPlaces()
    }
    // The cell under a screen point while the grid is shown, else -1.
    function cellAt(screenPos) {
        var win = grid.Window.window
        if (!grid.visible || !win || !win.visible)
            return -1
        var p = cellArea.mapFromGlobal(screenPos.x, screenPos.y)
        for (var i = 0; i < cells.length; ++i) {
            var cell = cells[i]
            if (p.x >= cell.x && p.y >= cell.y && p.x < cell.x + cell.width && p.y < cell.y + cell.height)
                return i
        }
        return -1
    }
    // The window's device goes into the cell. A device held there moves
    // into the cell the dragged one came from, or, when that came from a
    // window, into a window where that one started. Every move is stored.
    function dockDetached(win, index, drag) {
        var state = win.takeState()
        var target = cells[index]
        if (!target)
            return
        forgetDetached(win)
        if (target.deviceId != 0) {
            var held = target.takeState()
            target.deviceId = 0
            if (drag && drag.fromIndex >= 0 && tileIsFree(drag.fromIndex)) {
                cells[drag.fromIndex].putState(held)
                saveTileIndex(held.id, drag.fromIndex)
            } else {
                openDetached(held, drag ? drag.startPos : null, drag ? drag.startSize : Qt.size(480, 270))
                saveTileIndex(held.id, -1)
            }
        }
        target.putState(state)
        saveTileIndex(state.id, index)
    }
    // A closed window's device goes into the last free cell; false when
    // there is none.
    function returnDetached(win) {
        var indexObj = {}
        if (!findFreeTile(true, indexObj, []))
            return false
        dockDetached(win, indexObj.value, null)
        return true
    }

    Connections {
        target: EVENT_FILTER
        enabled: grid.tileDrag !== null
        function onMouseMove(screenPos, localPos) { grid.moveTileDrag(screenPos) }
        function onMouseButtonReleased(localPos, button) {
            if (button === Qt.LeftButton)
                grid.finishTileDrag(grid.lastScreenPos)
        }
    }
    function enlarge(id) { enlargedId = id }
    // The cell that holds the enlarged device: its picture settings are the
    // enlarged tile's.
    readonly property var enlargedCell: {
        if (enlargedId == 0)
            return null
        for (var i = 0; i < cells.length; ++i)
            if (cells[i].deviceId == enlargedId)
                return cells[i]
        return null
    }

    Item {
        id: cellArea
        objectName: "tileCellArea"
        anchors.fill: parent
        readonly property real unitW: (width - grid.spacing * (grid.columns - 1)) / grid.columns
        readonly property real unitH: (height - grid.spacing * (grid.columns - 1)) / grid.columns
    }

    // The enlarged tile over the whole grid.
    Tile {
        id: enlarged
        objectName: "enlargedTile"
        anchors.fill: parent
        z: 50
        visible: grid.enlargedId != 0
        isEnlarged: true
        grid: grid
        tileEnabled: grid.enlargedCell ? grid.enlargedCell.tileEnabled : true
        rotateAngle: grid.enlargedCell ? grid.enlargedCell.rotateAngle : 0
        ignoreAspectRatio: grid.enlargedCell ? grid.enlargedCell.ignoreAspectRatio : true
        mirrorVertically: grid.enlargedCell ? grid.enlargedCell.mirrorVertically : false
        mirrorHorizontally: grid.enlargedCell ? grid.enlargedCell.mirrorHorizontally : false
        onDoubleClicked: grid.enlargedId = 0
        Component.onCompleted: enlarged.deviceId = Qt.binding(function() { return grid.enlargedId })
    }
}
