import QtQuick 2.15
import "../../components"

// The question asked before a camera is removed from its tile's menu.
// `accepted` tells OK; Cancel only closes it.
VexoDialog {
    id: dialog
    objectName: "deleteDeviceQuestion"
    type: VexoDialog.Question
    title: qsTr("Delete device")
    // A window of its own, shown whatever the tile that asks.
    isDetachWindow: true
    buttons: VexoDialogButtonBox.Ok | VexoDialogButtonBox.Cancel

    property string deviceName
    text: qsTr("Delete the camera “%1”?").arg(deviceName)
    explanation: qsTr("Its recordings leave the archive; their files stay in the archive folder until the clean-up removes them.")

    signal accepted()

    // The dialog opens its window while it is being made, before the parent
    // given to it is set: the window takes its name and title here, and the
    // dialog goes back into the window.
    Component.onCompleted: {
        if (!window)
            return
        window.objectName = "deleteDeviceQuestion"
        window.title = dialog.title
        if (parent !== window.contentArea) {
            parent = window.contentArea
            anchors.fill = window.contentArea
        }
        // Made from a menu's action, the window is not shown by its opening:
        // it is shown once the action is over.
        Qt.callLater(function() {
            if (dialog.window)
                dialog.window.visible = true
        })
    }
    dialogButtonsBox.onOkPressed: dialog.accepted()
}
