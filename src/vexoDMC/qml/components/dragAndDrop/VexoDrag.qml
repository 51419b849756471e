import QtQuick 2.15

// The drag of one frame (`source`) between drag containers. While it is
// active it is the global current drag; its `container` decides where the
// frame lives: in a container, or in its own window when there is none.
QtObject {
    id: drag

    property var source: null
    property string accessName: "VexoDrag"
    property bool active: false
    property point hotSpot: Qt.point(0, 0)
    property point pos: Qt.point(0, 0)
    property int keys: Qt.NoModifier
    property var target: null
    property var container: null
    property var previousContainer: null
    property point startPos: Qt.point(0, 0)
    property bool accepted: false

    // The container that holds the frame right now.
    property var holder: null

    function start() {
        drag.active = true
        drag.accepted = false
        if (drag.source && drag.source.window)
            drag.startPos = Qt.point(drag.source.window.x, drag.source.window.y)
        else if (drag.source)
            drag.startPos = drag.source.mapToGlobal(0, 0)
        drag.previousContainer = drag.container
        drag.container = null
        globalObjects.drag = drag
        if (globalObjects.keyboard)
            globalObjects.keyboard.updateDragKeys()
    }

    function stop() {
        drag.active = false
        drag.hotSpot = Qt.point(0, 0)
        drag.keys = Qt.NoModifier
        if (globalObjects.drag === drag)
            globalObjects.drag = null
    }

    function drop() {
        drag.stop()
        if (drag.target)
            drag.target.dropped(drag)
        if (!drag.accepted && drag.previousContainer)
            drag.previousContainer.uncaught(drag)
        drag.target = null
    }

    onContainerChanged: {
        if (drag.holder && drag.holder !== drag.container)
            drag.holder.removeDragItem(drag.source)
        drag.holder = drag.container
        if (drag.container)
            drag.container.adopt(drag.source)
        else if (drag.source)
            drag.source.isWindow = true
    }
}
