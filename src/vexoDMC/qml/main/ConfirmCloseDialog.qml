import QtQuick 2.15
import "../components"

// The question asked before the client ends on a direct connection: whether
// the media server should stop too. The box is offered only where the
// signed-in user may stop it (`stopOffered`). `accepted` tells OK with
// whether the stop was chosen; Cancel only closes it.
VexoDialog {
    id: dialog
    objectName: "confirmCloseDialog"
    type: VexoDialog.Question
    title: qsTr("Confirm close")
    text: qsTr("You are now exiting the video surveillance client")
    explanation: qsTr("If you set the video server running, video surveillance recording will continue")
    buttons: VexoDialogButtonBox.Ok | VexoDialogButtonBox.Cancel

    property bool stopOffered: true

    signal accepted(bool stopServer)

    dialogButtonsBox.onOkPressed: dialog.accepted(dialog.stopOffered && stopServerBox.checked)

    VexoCheckBox {
        id: stopServerBox
        objectName: "stopServerCheckBox"
        visible: dialog.stopOffered
        text: qsTr("Stop also the video surveillance server?")
        font.pixelSize: 16
        checked: true
    }
}
