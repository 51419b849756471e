import QtQuick 2.15
import "../components"

// The question asked before the client ends on a direct connection: whether
// the media server should stop too. `accepted` tells OK with the box's state;
// Cancel only closes it.
VexoDialog {
    id: dialog
    objectName: "confirmCloseDialog"
    type: VexoDialog.Question
    title: qsTr("Confirm close")
    text: qsTr("You are now exiting the video surveillance client")
    explanation: qsTr("If you set the video server running, video surveillance recording will continue")
    buttons: VexoDialogButtonBox.Ok | VexoDialogButtonBox.Cancel

    signal accepted(bool stopServer)

    dialogButtonsBox.onOkPressed: dialog.accepted(stopServerBox.checked)

    VexoCheckBox {
        id: stopServerBox
        objectName: "stopServerCheckBox"
        text: qsTr("Stop also the video surveillance server?")
        font.pixelSize: 16
        checked: true
    }
}
