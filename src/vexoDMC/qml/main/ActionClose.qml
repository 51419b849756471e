import QtQuick 2.15
import QtQuick.Controls 2.15

// Closes the main window, which asks what to do first (see the window's
// closing rules).
Action {
    property var window: null
    text: qsTr("Exit")
    onTriggered: if (window) window.close()
}
