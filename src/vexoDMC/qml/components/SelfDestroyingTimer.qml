import QtQuick 2.15

// A one-shot timer that starts at once, runs its action and destroys itself.
Timer {
    id: timer
    property var action: null
    running: true
    repeat: false
    onTriggered: {
        if (typeof timer.action === "function")
            timer.action()
        timer.destroy()
    }
}
