import QtQuick 2.15
import "../misc"

// The objects the main window shares with every page: the colour scheme, the
// helpers, the network state and the window of frames. The shared
// controllers, the live-video player pool and the other factories join it
// with the pages that use them.
Item {
    id: globalObjects
    objectName: "globalObjects"
    visible: false

    property VexoAppStyle appStyle: VexoAppStyle {}
    property Utils utils: Utils {}
    property var locale: Qt.locale("en_US")
    property bool networkConnectionState: false
    // Set by the devices page once it exists.
    property var deviceController: null
    // The window a frame opens itself in.
    property Component vexoFrameWindowComponent: null

    Component.onCompleted: {
        var frameWindow = Qt.createComponent("../components/VexoFrameWindow.qml", Component.PreferSynchronous)
        if (frameWindow.status === Component.Ready)
            vexoFrameWindowComponent = frameWindow
        else
            console.exception("vexoFrameWindowComponent is not ready!")
    }

    Connections {
        target: NET
        function onConnectionState(isConnected) { globalObjects.networkConnectionState = isConnected }
    }
}
