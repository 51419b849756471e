import QtQuick 2.15
import "../../components"
import "../../components/buttons"
import "../../components/text"

// Login and password of one camera login. The password is masked (the
// check box shows it while typing); in an edit the field holds the server's
// mask, which the server reads as "keep the stored password".
VexoForm {
    id: form
    objectName: "devicePasswordEssentialsForm"

    property alias loginField: loginField
    property alias passwordField: passwordField
    property alias maskBox: maskBox

    innerTopPadding: 6
    innerBottomPadding: 6
    defaultActiveField: loginField.textEdit

    function setDefaultFields() {
        loginField.editText = "admin"
        passwordField.editText = ""
    }

    function populateForm(mapParams) {
        var entry = mapParams.entry || {}
        loginField.editText = entry.login !== undefined ? String(entry.login) : ""
        passwordField.editText = entry.password !== undefined ? String(entry.password) : ""
    }

    // A refused or failed save or load is said in words; the editor stays
    // open with what the user typed.
    function onRefused(answer) {
        var saving = answer.FN === undefined || String(answer.FN).indexOf("saInfo") < 0
        var dialog = globalObjects.openDialog({
            "title": saving ? qsTr("Not saved") : qsTr("Not loaded"),
            "text": saving ? qsTr("The camera login was not saved.") : qsTr("The camera login was not loaded."),
            "explanation": refusalWords.wordsFor(answer, {4000: qsTr("Only the administrator manages camera logins.")}),
            "type": VexoDialog.Alert, "buttons": VexoDialogButtonBox.Ok})
        if (dialog && dialog.window)
            dialog.window.objectName = "devicePasswordRefusedDialog"
    }

    RefusalText { id: refusalWords; visible: false; width: 0; height: 0 }

    function getMapParams() {
        var params = getMapParamsBase()
        params.values.login = loginField.editText
        params.values.password = passwordField.editText
        return params
    }

    LabelEdit {
        id: loginField
        objectName: "loginField"
        width: parent.width
        labelWidth: 100
        pixelSize: 20
        labelText: qsTr("Login")
    }
    Row {
        width: parent.width
        spacing: 6
        LabelEdit {
            id: passwordField
            objectName: "passwordField"
            width: parent.width - maskBox.width - 6
            labelWidth: 100
            pixelSize: 20
            labelText: qsTr("Password")
            passwordMode: maskBox.checked
        }
        VexoCheckBox {
            id: maskBox
            objectName: "maskPasswordBox"
            text: qsTr("Mask")
            checked: true
            font.pixelSize: 16
        }
    }

    footer: Item {
        height: 52
        Row {
            anchors.centerIn: parent
            spacing: 10
            VexoButton {
                objectName: "devicePasswordOk"
                baseWidth: 110; height: 40
                text: qsTr("OK")
                onClicked: form.runAction()
            }
            VexoButton {
                objectName: "devicePasswordCancel"
                baseWidth: 110; height: 40
                text: qsTr("Cancel")
                onClicked: form.closeEditorWindow()
            }
        }
    }
}
