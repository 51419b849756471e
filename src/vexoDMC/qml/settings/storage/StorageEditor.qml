import QtQuick 2.15
import VEXO 1.0
import "../../components"

// The media server's video archive folder and the user's file-keeping
// options, saved control by control; asked for again each time it becomes
// visible.
VexoEditor {
    id: editor

    title: qsTr("Storage settings")
    state: "EDIT"
    background: appStyle.backgroundColor

    AppController { id: appController }
    StorageSettingsController { id: storageController }

    function refresh() {
        storageController.trInfo({"values": {"id": 1}})
        appController.trGetBaseVideoDir()
    }

    onVisibleChanged: if (visible) refresh()
    Component.onCompleted: if (visible) refresh()

    StorageEssentialsForm {
        id: essentialsForm
        anchors.fill: parent
        appController: appController
        controller: storageController
    }
}
