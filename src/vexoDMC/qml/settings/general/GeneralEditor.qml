import QtQuick 2.15
import VEXO 1.0
import "../../components"

// How the media server is reached through the relay, and the interface
// language; filled again each time it becomes visible.
VexoEditor {
    id: editor

    title: qsTr("General settings")
    state: "EDIT"
    background: appStyle.backgroundColor

    AppController { id: appController }

    onVisibleChanged: if (visible) essentialsForm.fill()
    Component.onCompleted: if (visible) essentialsForm.fill()

    GeneralEssentialsForm {
        id: essentialsForm
        anchors.fill: parent
        appController: appController
    }
}
