import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../../components"
import "../../components/buttons"
import "../../components/text"

// The owner's Telegram row: every change is sent at once (a text field when
// its editing ends); the link moves through its states as the media server
// pushes the row's flags. After an unlink the page shows the unlinked state;
// a link that ends before the code request (its helper program missing, a
// failed start) returns to it and says so. The form fills from "saInfo" and
// the pushes only; a refused update is said in words and the field shows
// the stored value again. A text field whose editing ends without a change
// (its text is the stored value, or the value already on its way) sends
// nothing: leaving a field, or the page going busy, is no change. The lines
// that come and go keep their place, so nothing below them moves under the
// pointer.
VexoForm {
    id: form
    objectName: "telegramEssentialsForm"

    fillOnUpdate: false
    // The row as the media server last gave it, and the text fields' values
    // sent and not answered yet.
    SentFields { id: fields }
    // A link that ended without being linked.
    property bool linkFailed: false

    property bool isLink: false
    property string groupName: ""
    property string statusText: ""
    // The link guard's windows: at most two presses a minute, 20 an hour.
    property double minuteStart: Date.now()
    property int minuteCount: 0
    property double hourStart: Date.now()
    property int hourCount: 0

    state: "default"
    states: [
        State { name: "default" },
        State { name: "isLinking" },
        State { name: "isNeedToConfirmCode" },
        State { name: "isCodeChecking" },
        State { name: "isLink" }
    ]

    readonly property string linkText: {
        switch (state) {
        case "isLinking": return qsTr("Wait for code request.")
        case "isNeedToConfirmCode": return qsTr("Please enter code.")
        case "isCodeChecking": return qsTr("Code checking.")
        case "isLink": return qsTr("Telegram channel is linked.")
        }
        return qsTr("Telegram channel is <b>not</b> linked.")
    }

    // One update of the row, sent only while the media server is reachable;
    // a change that could not be sent shows the stored value again.
    function send(values) {
        refusalText.clear()
        if (sendUpdate({"values": values, "_doNotCloseWindow": true}, true))
            return true
        showStored(values)
        return false
    }

    // A text field's value when its editing ends, sent when it changed.
    function sendField(key, value) {
        return fields.sendChanged(key, value, function(values) { return send(values) })
    }

    // The stored values of the fields named in the values.
    function showStored(values) {
        var back = {}
        for (var key in (values || {}))
            if (fields.stored[key] !== undefined)
                back[key] = fields.stored[key]
        fillFields(back)
    }

    // Words for the status a link ended with.
    function linkFailureWords(status) {
        if (status.indexOf("can't find") === 0)
            return qsTr("The link did not start: the media server has no Telegram helper program.")
        if (status === "")
            return qsTr("The link ended before Telegram asked for the code.")
        return qsTr("The link ended before Telegram asked for the code: %1").arg(status)
    }

    function onSaInfo(answer) {
        fields.answered()
        fields.keep(answer.entry)
    }
    function onSaUpdate(answer) {
        fields.answered()
        fields.keep(answer.entry)
    }
    function onRefused(answer) {
        fields.answered()
        refusalText.show(answer, function() { return {14001: qsTr("A Telegram link is already running."),
                                  4000: qsTr("The media server keeps no Telegram settings for this user.")} })
        showStored(answer.requestParams && answer.requestParams.values ? answer.requestParams.values
                                                                       : answer.values)
    }

    // True when the press may go on; a refusal shows why.
    function checkOnBruteForceLink() {
        var now = Date.now()
        if (now - minuteStart > 60000) {
            minuteStart = now
            minuteCount = 1
        } else {
            minuteCount += 1
            if (minuteCount > 2)
                return refuse(qsTr("After") + " 1 min.")
        }
        if (now - hourStart > 3600000) {
            hourStart = now
            hourCount = 1
        } else {
            hourCount += 1
            if (hourCount > 20)
                return refuse(qsTr("After") + " 1 hour")
        }
        return true
    }

    function refuse(explanation) {
        var dialog = globalObjects.openDialog({"title": qsTr("Wait"), "text": qsTr("Please try later..."),
                                               "explanation": explanation, "type": VexoDialog.Alert,
                                               "buttons": VexoDialogButtonBox.Ok})
        if (dialog && dialog.window)
            dialog.window.objectName = "telegramWaitDialog"
        return false
    }

    function link() {
        if (!checkOnBruteForceLink())
            return
        linkFailed = false
        send({"phone": phoneField.editText, "linkPressed": true})
    }

    function confirmCode() {
        if (codeField.editText === "")
            return
        send({"codePressed": true, "code": codeField.editText})
    }

    function populateForm(mapParams) {
        var e = mapParams.entry || {}
        fillFields(e)
        if (e.groupName !== undefined) groupName = String(e.groupName)
        if (e.status !== undefined) statusText = String(e.status)

        var next = state
        if (e.isLink === true) {
            next = "isLink"
            isLink = true
            linkFailed = false
        } else if (e.isLink === false) {
            isLink = false
            // A successful unlink: nothing is linked any more.
            if (state === "isLink")
                next = "default"
        }
        // A run that ends while the link still waits for the code request
        // (the request itself turns "isNeedToConfirmCode" on) never got that
        // far.
        if (e.isNeedToConfirmCode === false && state === "isLinking") {
            next = "default"
            linkFailed = true
        }
        if (e.isLinking === true) next = "isLinking"
        if (e.isCodeChecking === true) next = "isCodeChecking"
        if (e.isNeedToConfirmCode === true) next = "isNeedToConfirmCode"
        if (e.isLink === false && e.isLinking === false && e.isCodeChecking === false
                && e.isNeedToConfirmCode === false)
            next = "default"
        if (next !== "default")
            linkFailed = false
        state = next
    }

    // The controls of the fields present in the entry.
    function fillFields(e) {
        if (e.phone !== undefined) phoneField.editText = String(e.phone)
        if (e.code !== undefined) codeField.editText = String(e.code)
        if (e.enabled !== undefined) uploadBox.checked = e.enabled === true
        if (e.ip !== undefined) hostField.editText = String(e.ip)
        if (e.port !== undefined) portField.editText = String(e.port)
        if (e.proxyLogin !== undefined) proxyLoginField.editText = String(e.proxyLogin)
        if (e.proxyPass !== undefined) proxyPassField.editText = String(e.proxyPass)
    }

    Connections {
        target: form.controller
        function onSrSetFieldValue(push) { form.populateForm(push) }
    }

    VexoCheckBox {
        id: uploadBox
        objectName: "telegramUploadBox"
        text: qsTr("Upload events to telegram account")
        checked: false
        onClicked: form.send({"enabled": checked})
    }

    RowLayout {
        width: parent.width
        spacing: 6
        LabelEdit {
            id: phoneField
            objectName: "telegramPhoneField"
            Layout.fillWidth: true
            labelWidth: 150
            labelText: qsTr("Phone")
            enabled: form.state === "default"
            validator: RegularExpressionValidator { regularExpression: /\+?[0-9]*/ }
        }
        VexoButton {
            objectName: "telegramLinkButton"
            baseWidth: 120; height: 40
            text: qsTr("Link")
            enabled: form.state === "default"
            onClicked: form.link()
        }
        VexoButton {
            objectName: "telegramUnlinkButton"
            baseWidth: 120; height: 40
            text: qsTr("Unlink")
            enabled: form.state !== "default"
            onClicked: form.send({"forWhiteUpdate": true, "unlinkPressed": true})
        }
    }
    VexoText {
        text: "* " + qsTr("Enter the phone number exactly as it appears in your telegram profile")
        font.pixelSize: 14
    }
    RowLayout {
        width: parent.width
        spacing: 6
        enabled: form.state === "isNeedToConfirmCode"
        LabelEdit {
            id: codeField
            objectName: "telegramCodeField"
            Layout.fillWidth: true
            labelWidth: 150
            labelText: qsTr("Code")
        }
        VexoButton {
            objectName: "telegramConfirmButton"
            baseWidth: 120; height: 40
            text: qsTr("Confirm")
            onClicked: form.confirmCode()
        }
    }
    VexoText {
        objectName: "telegramLinkText"
        textFormat: Text.StyledText
        text: form.linkText
        font.pixelSize: 18
    }
    // The group line and the status line share one place of a fixed
    // height: at most one of them shows at a time.
    Item {
        objectName: "telegramStatusSlot"
        width: parent.width
        height: slotMetrics.height
        FontMetrics {
            id: slotMetrics
            font: groupLine.font
        }
        VexoText {
            id: groupLine
            objectName: "telegramGroupText"
            width: parent.width
            elide: Text.ElideRight
            visible: form.state === "isLink"
            text: qsTr("Group name") + ": " + form.groupName + "."
        }
        VexoText {
            objectName: "telegramStatusText"
            width: parent.width
            elide: Text.ElideRight
            font: groupLine.font
            visible: form.state !== "default" && form.state !== "isLink"
            text: qsTr("Status") + ": " + form.statusText + "."
        }
    }
    RefusalText {
        id: refusalText
        objectName: "telegramRefusalText"
        keepSpace: true
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
    }
    onLinkFailedChanged: {
        if (linkFailed)
            refusalText.say(linkFailureWords(statusText))
        else
            refusalText.clear()
    }
    onStatusTextChanged: {
        if (linkFailed)
            refusalText.say(linkFailureWords(statusText))
    }

    VexoGroupBox {
        width: parent.width
        checkable: false
        title: qsTr("Proxy")
        Column {
            width: parent.width
            spacing: 6
            LabelComboBox {
                width: parent.width
                labelWidth: 150
                labelText: qsTr("Protocol")
                model: ["SOCKS5", "HTTP", "MTPROTO"]
                enabled: false
            }
            LabelEdit {
                id: hostField
                objectName: "telegramHostField"
                width: parent.width
                labelWidth: 150
                labelText: qsTr("Hostname")
                Connections { target: hostField.textEdit; function onEditingFinished() { form.sendField("ip", hostField.editText) } }
            }
            LabelEdit {
                id: portField
                objectName: "telegramPortField"
                width: parent.width
                labelWidth: 150
                labelText: qsTr("Port")
                validator: IntValidator { bottom: 0; top: 65535 }
                Connections { target: portField.textEdit; function onEditingFinished() { form.sendField("port", Number(portField.editText)) } }
            }
            LabelEdit {
                id: proxyLoginField
                objectName: "telegramProxyLoginField"
                width: parent.width
                labelWidth: 150
                labelText: qsTr("Username")
                Connections { target: proxyLoginField.textEdit; function onEditingFinished() { form.sendField("proxyLogin", proxyLoginField.editText) } }
            }
            RowLayout {
                width: parent.width
                LabelEdit {
                    id: proxyPassField
                    objectName: "telegramProxyPassField"
                    Layout.fillWidth: true
                    labelWidth: 150
                    labelText: qsTr("Password")
                    passwordMode: proxyMaskBox.checked
                    Connections { target: proxyPassField.textEdit; function onEditingFinished() { form.sendField("proxyPass", proxyPassField.editText) } }
                }
                VexoCheckBox {
                    id: proxyMaskBox
                    text: qsTr("Mask password")
                    checked: true
                    font.pixelSize: 16
                }
            }
        }
    }

    VexoText {
        width: parent.width
        wrapMode: Text.WordWrap
        font.pixelSize: 14
        text: "* " + qsTr("The application will send a message only if it detects a person in the video. Other events in the current version are not dispatched.")
              + " " + qsTr("Turn on object detection to use the option.")
    }
}
