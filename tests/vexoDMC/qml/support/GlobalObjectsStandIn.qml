import QtQuick 2.15

// What the components use of the main window's global objects: the current
// drag, the keyboard's drag keys, the locale, the network state with its
// dialog, and the window and dialog components.
QtObject {
    id: globals

    property var drag: null
    property var locale: Qt.locale("en_US")
    property bool networkConnectionState: true
    property int connectionLostDialogs: 0
    property Component vexoFrameWindowComponent: Qt.createComponent("qrc:/qml/components/VexoFrameWindow.qml")
    property Component dialog: Qt.createComponent("qrc:/qml/components/VexoDialog.qml")

    // The keys a test wants the next drag to carry.
    property QtObject keyboard: QtObject {
        property int modifiers: Qt.NoModifier
        function updateDragKeys() {
            if (globals.drag)
                globals.drag.keys = modifiers
        }
    }

    Component.onCompleted: {
        if (vexoFrameWindowComponent.status !== Component.Ready)
            console.warn(vexoFrameWindowComponent.errorString())
        if (dialog.status !== Component.Ready)
            console.warn(dialog.errorString())
    }

    function connectionLostDialog() {
        connectionLostDialogs += 1
        return null
    }
}
