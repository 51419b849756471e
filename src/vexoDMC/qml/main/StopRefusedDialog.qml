import QtQuick 2.15
import "../components"
import "../components/text"

// Said when the media server refused the stop that the close question asked
// for (`answer`, the refusal), and why. The client ends when this dialog
// closes.
VexoDialog {
    id: dialog
    objectName: "stopRefusedDialog"
    type: VexoDialog.Alert
    title: qsTr("Confirm close")
    text: qsTr("The video surveillance server was not stopped")
    explanation: refusalWords.wordsFor(answer, function() {
        return {4002: qsTr("Only the administrator may stop the video surveillance server.")}
    })
    buttons: VexoDialogButtonBox.Ok

    property var answer: ({})

    RefusalText { id: refusalWords; visible: false; width: 0; height: 0 }
}
