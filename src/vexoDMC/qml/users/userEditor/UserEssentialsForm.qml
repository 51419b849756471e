import QtQuick 2.15
import "../../components"
import "../../components/text"

// Login, name and surname of a user, and the password asked twice. The
// login is chosen once, at creation; the password travels only as the hash
// that sign-in compares, and an edit that leaves both password fields empty
// keeps the stored one.
VexoForm {
    id: form
    objectName: "userEssentialsForm"

    property alias loginField: loginField
    property alias firstNameField: firstNameField
    property alias lastNameField: lastNameField
    property alias passwordField: passwordField
    property alias passwordAgainField: passwordAgainField
    property string problem: ""
    readonly property bool adding: editor !== null && editor.state === "ADD"

    defaultActiveField: loginField.textEdit

    function setDefaultFields() {
        loginField.editText = ""
        firstNameField.editText = ""
        lastNameField.editText = ""
        passwordField.editText = ""
        passwordAgainField.editText = ""
    }

    function populateForm(mapParams) {
        var entry = mapParams.entry || {}
        loginField.editText = entry.sign !== undefined ? String(entry.sign) : ""
        firstNameField.editText = globalObjects.utils.personName(entry.firstName)
        lastNameField.editText = globalObjects.utils.personName(entry.lastName)
    }

    // Why the fields cannot be sent, or "".
    function check() {
        if (adding && loginField.editText.trim() === "")
            return qsTr("Enter the login.")
        if (passwordField.editText !== passwordAgainField.editText)
            return qsTr("The passwords do not match.")
        if (adding && passwordField.editText === "")
            return qsTr("Enter the password.")
        return ""
    }

    function runAction() {
        problem = check()
        if (problem !== "")
            return undefined
        return runActionChecked()
    }

    function runActionChecked() {
        if (!editor)
            return undefined
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return undefined
        }
        var params = getMapParams()
        if (editor.state === "ADD")
            controller.trCreate(params)
        else
            controller.trUpdate(params)
        form.startBusy()
        return params
    }

    function getMapParams() {
        var params = getMapParamsBase()
        if (adding)
            params.values.sign = loginField.editText.trim()
        params.values.firstName = firstNameField.editText
        params.values.lastName = lastNameField.editText
        params.values.blocked = false
        if (passwordField.editText !== "")
            params.values.pwd = controller.passwordHash(passwordField.editText)
        return params
    }

    function onSaCreate(answer) {
        passwordField.editText = ""
        passwordAgainField.editText = ""
    }

    Connections {
        target: form.controller
        function onSaCreate(answer) {
            if (answer._receiver !== form.controller.objectNumber || answer.RES)
                return
            globalObjects.openDialog({"title": qsTr("Create error"), "text": qsTr("Failed to create user"),
                                      "explanation": answer.error !== undefined ? String(answer.error) : "",
                                      "type": VexoDialog.Alert, "buttons": VexoDialogButtonBox.Ok})
        }
    }

    LabelEdit {
        id: loginField
        objectName: "loginField"
        width: parent.width
        labelWidth: 185
        labelText: qsTr("Login")
        readOnly: !form.adding
    }
    LabelEdit {
        id: firstNameField
        objectName: "firstNameField"
        width: parent.width
        labelWidth: 185
        labelText: qsTr("User name")
    }
    LabelEdit {
        id: lastNameField
        objectName: "lastNameField"
        width: parent.width
        labelWidth: 185
        labelText: qsTr("User surname")
    }
    LabelEdit {
        id: passwordField
        objectName: "passwordField"
        width: parent.width
        labelWidth: 185
        labelText: form.adding ? qsTr("Password") : qsTr("New password")
        passwordMode: true
    }
    LabelEdit {
        id: passwordAgainField
        objectName: "passwordAgainField"
        width: parent.width
        labelWidth: 185
        labelText: qsTr("Repeat password")
        passwordMode: true
    }
    Text {
        objectName: "userFormProblem"
        text: form.problem
        visible: text !== ""
        color: "red"
        font.pixelSize: 16
    }
}
