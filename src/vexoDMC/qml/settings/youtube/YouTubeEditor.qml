import QtQuick 2.15
import VEXO 1.0
import "../../components"

// The YouTube page: uploads of event recordings and their privacy, the
// YouTube account link, and the live stream of one camera. It is ready once
// the device list and the owner's settings row have both been loaded; from
// then on it asks for the row each time it becomes visible.
VexoEditor {
    id: editor

    property bool settingsLoaded: false
    readonly property bool devicesLoaded: globalObjects.deviceController.originalModel.dataAtLeastLoaded
    readonly property bool ready: devicesLoaded && settingsLoaded

    title: qsTr("YouTube")
    state: "EDIT"
    background: appStyle.backgroundColor

    YoutubeSettingsController {
        id: youtubeController
        onDataAtLeastLoadedChanged: if (dataAtLeastLoaded) editor.settingsLoaded = true
    }

    Component.onCompleted: settingsLoaded = youtubeController.originalModel.dataAtLeastLoaded

    onReadyChanged: {
        if (ready && essentialsForm.controller === null)
            essentialsForm.controller = youtubeController
    }

    onVisibleChanged: {
        if (visible && ready)
            essentialsForm.initialRequest()
    }

    YouTubeEssentials {
        id: essentialsForm
        anchors.fill: parent
        editor: editor
    }
}
