import QtQuick 2.15
import VEXO 1.0
import "../../components"

// The editor of one camera login: a fixed window with a close button only.
VexoEditor {
    id: editor
    objectName: "devicePasswordEditor"


    title: qsTr("Device password editor")
    isTitleBar: true
    isControlButtons: true
    titleAlignment: Qt.AlignLeft
    resizable: false
    initSize: Qt.size(460, 180)
    background: appStyle.backgroundColor

    DevicePasswordController { id: passwordController }

    Component.onCompleted: {
        titleBar.buttons = titleBar.windowButtons.closeButton
        titleBar.icon.visible = true
        editor.form = essentialsForm
    }

    DevicePasswordEssentialsForm {
        id: essentialsForm
        anchors.fill: parent
        controller: passwordController
    }
}
