import QtQuick 2.15

// Which single modifier key is held, from the application's event filter;
// the current drag's keys follow it.
QtObject {
    id: keyboard
    property bool altPressed: false
    property bool shiftPressed: false
    property bool controlPressed: false

    function setFrom(modifiers) {
        altPressed = modifiers === Qt.AltModifier
        shiftPressed = modifiers === Qt.ShiftModifier
        controlPressed = modifiers === Qt.ControlModifier
        updateDragKeys()
    }
    function updateDragKeys() {
        var drag = globalObjects.drag
        if (!drag)
            return
        var keys = drag.keys
        keys = altPressed ? (keys | Qt.AltModifier) : (keys & ~Qt.AltModifier)
        keys = shiftPressed ? (keys | Qt.ShiftModifier) : (keys & ~Qt.ShiftModifier)
        keys = controlPressed ? (keys | Qt.ControlModifier) : (keys & ~Qt.ControlModifier)
        drag.keys = keys
    }

    property Connections events: Connections {
        target: EVENT_FILTER
        function onKeyPressed(key, modifiers, isAutoRepeat) { keyboard.setFrom(modifiers) }
        function onKeyReleased(key, modifiers, isAutoRepeat) { keyboard.setFrom(modifiers) }
        function onFocusOut() { keyboard.setFrom(Qt.NoModifier) }
    }
}
