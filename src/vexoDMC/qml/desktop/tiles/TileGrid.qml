import QtQuick 2.15
import VEXO 1.0

// The live tiles: the largest 16:9 rectangle of its parent divided by the
// chosen layout. In big mode the first cell spans several rows and columns.
// Each device sits in the cell of its "tileIndex" (else the last free one);
// moves between cells are stored back as "tileIndex".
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

    property DeviceController deviceController: DeviceController {}

    width: parent ? Math.min(parent.width, parent.height * 16 / 9) : 0
    height: width * 9 / 16
    anchors.centerIn: parent

    Component.onCompleted: {
        globalObjects.tileGrid = grid
        refillGrid()
    }

    Component { id: holderComponent; TileHolder {} }

    Connections {
        target: globalObjects
        function onMediaPlayerInited(id) { grid.initTile(id) }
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
        for (var p = 0; p < cellCount; ++p) {
            var id = proxy.proxyData(p, "id")
            if (id === undefined || id === null || id === "")
                break
            initTile(id)
        }
    }

    function rowOf(id) {
        var model = deviceController.originalModel
        var at = model.findId(String(id))
        return at >= 0 ? model.originalData(at) : null
    }

    function initTile(id) {
        var row = rowOf(id)
        if (!row || findTile(id, false, {}, []))
            return
        var cell = null
        var index = Number(row.tileIndex)
        if (row.tileIndex !== undefined && row.tileIndex !== null && index >= 0 && tileIsFree(index))
            cell = cells[index]
        else
            cell = findFreeTile(true, {}, [])
        if (!cell)
            return
        cell.tileEnabled = row.enabled === true
        cell.rotateAngle = Number(row.rotation || 0)
        cell.ignoreAspectRatio = row.ignoreAspectRatio !== false
        cell.mirrorVertically = row.mirrorVertically === true
        cell.mirrorHorizontally = row.mirrorHorizontally === true
        cell.deviceId = id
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
    function saveTileIndex(id, tileIndex) {
        deviceController.trUpdate({"values": {"id": id, "tileIndex": tileIndex}})
    }
    // A tile dropped at a point of the grid: swaps with the cell there and
    // stores both positions.
    function dropTile(fromIndex, point) {
        for (var i = 0; i < cells.length; ++i) {
            var cell = cells[i]
            if (i === fromIndex || point.x < cell.x || point.y < cell.y || point.x >= cell.x + cell.width
                    || point.y >= cell.y + cell.height)
                continue
            swapTilesByIndex(fromIndex, i)
            if (cells[i].deviceId != 0)
                saveTileIndex(cells[i].deviceId, i)
            if (cells[fromIndex].deviceId != 0)
                saveTileIndex(cells[fromIndex].deviceId, fromIndex)
            return true
        }
        return false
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
