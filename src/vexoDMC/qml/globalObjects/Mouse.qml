import QtQuick 2.15

// The pointer's screen position and the presses, from the application's
// event filter.
QtObject {
    id: mouse
    property point pos: Qt.point(0, 0)
    signal pressed(point localPos, int button)

    property Connections events: Connections {
        target: EVENT_FILTER
        function onMouseMove(screenPos, localPos) { mouse.pos = screenPos }
        function onMouseButtonPressed(localPos, button) { mouse.pressed(localPos, button) }
    }
}
