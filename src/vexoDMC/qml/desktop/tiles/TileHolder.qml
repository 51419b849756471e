import QtQuick 2.15

// One cell of the tile grid: its position, the device it holds (0 = free)
// and how that device's picture is turned, and the tile that shows it.
Item {
    id: holder
    objectName: "tileHolder" + tileIndex

    property var grid: null
    property int tileIndex: -1
    // The device of the cell (0 = free).
    property var deviceId: 0
    property bool tileEnabled: true
    property real rotateAngle: 0
    property bool ignoreAspectRatio: true
    property bool mirrorVertically: false
    property bool mirrorHorizontally: false

    readonly property var area: parent
    readonly property var rect: grid ? grid.cellRect(tileIndex) : {"x": 0, "y": 0, "w": 1, "h": 1}
    x: area ? rect.x * (area.unitW + grid.spacing) : 0
    y: area ? rect.y * (area.unitH + grid.spacing) : 0
    width: area ? rect.w * area.unitW + (rect.w - 1) * grid.spacing : 0
    height: area ? rect.h * area.unitH + (rect.h - 1) * grid.spacing : 0

    function retire() {
        visible = false
        deviceId = 0
        tileIndex = -1
        objectName = ""
        tile.objectName = ""
    }
    function takeState() {
        return {"id": deviceId, "tileEnabled": tileEnabled, "rotateAngle": rotateAngle,
                "ignoreAspectRatio": ignoreAspectRatio, "mirrorVertically": mirrorVertically,
                "mirrorHorizontally": mirrorHorizontally}
    }
    function putState(state) {
        deviceId = 0
        tileEnabled = state.tileEnabled
        rotateAngle = state.rotateAngle
        ignoreAspectRatio = state.ignoreAspectRatio
        mirrorVertically = state.mirrorVertically
        mirrorHorizontally = state.mirrorHorizontally
        deviceId = state.id
    }

    Tile {
        id: tile
        objectName: "tile" + holder.tileIndex
        width: holder.width
        height: holder.height
        grid: holder.grid
        holder: holder
        tileIndex: holder.tileIndex
        tileEnabled: holder.tileEnabled
        rotateAngle: holder.rotateAngle
        ignoreAspectRatio: holder.ignoreAspectRatio
        mirrorVertically: holder.mirrorVertically
        mirrorHorizontally: holder.mirrorHorizontally
        onDoubleClicked: if (holder.deviceId != 0) holder.grid.enlarge(holder.deviceId)
        Component.onCompleted: tile.deviceId = Qt.binding(function() { return holder.deviceId })
    }
}
