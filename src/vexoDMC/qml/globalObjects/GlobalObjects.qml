import QtQuick 2.15
import "../misc"

// The objects the main window shares with every page: the colour scheme, the
// helpers and the network state. The shared controllers and the live-video
// player pool join it with the pages that use them.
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

    Connections {
        target: NET
        function onConnectionState(isConnected) { globalObjects.networkConnectionState = isConnected }
    }
}
