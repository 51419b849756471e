import QtQuick 2.15

// A drop area for frame drags. It follows the application-wide mouse moves,
// takes an accepted drag as its target and hands a dropped drag to its
// container. A drag that starts with the pointer over the area is over it
// from its start, whether the area or the dragged frame heard the pointer's
// move first (on a busy computer that move may be the drag's last).
Item {
    id: area

    property var accessList: ["VexoDrag"]
    property var container: null
    property int keys: Qt.NoModifier
    property point localCoords: Qt.point(0, 0)
    property bool hovered: false
    readonly property bool containsDrag: dragInside && isAccepted(globalObjects.drag)
    property bool dragInside: false
    // Where the pointer was at the last move the area heard.
    property point screenPos: Qt.point(0, 0)

    signal dropped(var drag)
    signal entered(var drag)
    signal exited(var drag)
    signal positionChanged(var drag)

    function isAccepted(drag) {
        return drag !== null && drag !== undefined && drag === globalObjects.drag && drag.active && area.hovered
               && area.accessList.indexOf(drag.accessName) >= 0 && drag.keys === area.keys
    }

    function follow(screenPos) {
        area.screenPos = screenPos
        var p = area.mapFromGlobal(screenPos.x, screenPos.y)
        area.localCoords = p
        area.hovered = p.x >= 0 && p.y >= 0 && p.x <= area.width && p.y <= area.height
        var drag = globalObjects.drag
        if (!drag || !area.visible) {
            area.dragInside = false
            return
        }
        if (area.hovered && !area.dragInside) {
            area.dragInside = true
            if (area.isAccepted(drag) && drag.target !== area)
                drag.target = area
            area.entered(drag)
        } else if (!area.hovered && area.dragInside) {
            area.dragInside = false
            if (drag.target === area)
                drag.target = null
            area.exited(drag)
        }
        if (area.hovered) {
            drag.pos = p
            area.positionChanged(drag)
        }
    }

    onEntered: {
        if (!container)
            return
        var accepted = isAccepted(drag)
        if (accepted && container.swappable)
            container.state = container.full ? "SWAP" : "ALLOWED"
        else if (accepted)
            container.state = container.full ? "PROHIBITED" : "ALLOWED"
        else
            container.state = "PROHIBITED"
    }
    onExited: if (container) container.state = container.size > 0 ? "FULL" : "EMPTY"
    onDropped: {
        area.dragInside = false
        if (!container)
            return
        drag.accepted = container.addDragItem(drag)
        drag.container = drag.accepted ? container : null
        container.state = container.size > 0 ? "FULL" : "EMPTY"
    }

    Connections {
        target: EVENT_FILTER
        function onMouseMove(screenPos, localPos) { area.follow(screenPos) }
    }
    // A new drag has entered no area yet.
    Connections {
        target: globalObjects
        function onDragChanged() {
            area.dragInside = false
            if (globalObjects.drag)
                area.follow(area.screenPos)
        }
    }
}
