import QtQuick 2.15
import QtQuick.Layouts 1.15
import VEXO 1.0
import "../../components"
import "../../components/buttons"
import "../../components/text"

// The owner's YouTube row: every change is sent at once. After the sign-in
// stores new tokens, or after an unlink, the linked channel's name is read
// from YouTube and stored with the row.
//
// The form fills from "saInfo" and the pushes only: the answer to one
// field's update never changes what the user is typing in another. An
// update answer brings only what the user does not edit: the account
// tokens (the channel name is read with them), the channel name and the
// status. A text field whose editing ends without a change sends nothing.
VexoForm {
    id: form
    objectName: "youtubeEssentialsForm"

    fillOnUpdate: false

    property string access_token: ""
    property string refresh_token: ""
    property string utc_expired_date: ""
    // The camera to stream (1: none) and its name once the user chose it.
    property var streamDeviceId: 1
    property string streamDeviceName: ""
    property string statusText: ""
    // What the chosen camera's live stream does, as the media server tells
    // it ({"state", "reason", "retryInMs"}).
    property var liveStatus: ({})
    readonly property string liveStatusText: liveStatusWords(liveStatus)

    PrivateYoutubeTypeController { id: privacyController }
    // Reads the live stream's state while the stream is switched on; its
    // answers fill nothing else of the form.
    YoutubeSettingsController { id: liveStatusReader }
    Connections {
        target: liveStatusReader
        function onSaInfo(answer) {
            if (answer._receiver !== liveStatusReader.objectNumber || answer.RES !== true)
                return
            form.liveStatus = answer.liveStatus || {}
        }
    }
    Timer {
        objectName: "youtubeLiveStatusTimer"
        interval: 5000
        repeat: true
        triggeredOnStart: true
        running: form.visible && streamBox.checked && globalObjects.networkConnectionState
        onTriggered: liveStatusReader.trInfo({})
    }

    function liveStatusWords(status) {
        var state = status ? status.state : undefined
        var reason = status && status.reason !== undefined ? globalObjects.utils.serverText(status.reason) : ""
        if (state === "streaming")
            return qsTr("Live stream: streaming")
        if (state === "retrying") {
            var seconds = Math.round(Number(status.retryInMs || 0) / 1000)
            if (seconds > 0)
                return qsTr("Live stream: trying again in %1 s (%2)").arg(seconds).arg(reason)
            return qsTr("Live stream: waiting (%1)").arg(reason)
        }
        if (state === "stopped") {
            // A stream the ingest refused is asked again now and then.
            var every = Math.round(Number(status.retryInMs || 0) / 1000)
            if (every > 0)
                return qsTr("Live stream: stopped (%1), asked again every %2 s").arg(reason).arg(every)
            return qsTr("Live stream: stopped (%1)").arg(reason)
        }
        if (state === "off")
            return qsTr("Live stream: off")
        return ""
    }
    YoutubeApiController { id: youtubeApi }
    // The text fields' stored values and those on their way.
    SentFields { id: fields }

    // One update of the row; false when nothing was sent.
    function send(values, extra, checkConnection) {
        var params = getMapParamsBase()
        for (var key in values)
            params.values[key] = values[key]
        params._doNotCloseWindow = true
        if (extra)
            for (var name in extra)
                params[name] = extra[name]
        return sendUpdate(params, checkConnection)
    }

    // A text field's value when its editing ends, sent when it changed.
    function sendField(key, value) {
        return fields.sendChanged(key, value, function(values) { return send(values, null, true) })
    }

    // The text fields' values in the row's entry or in an update.
    function textValues(entry) {
        var values = {}
        var keys = ["serverURL", "streamKey"]
        for (var i = 0; i < keys.length; ++i)
            if (entry && entry[keys[i]] !== undefined)
                values[keys[i]] = entry[keys[i]]
        return values
    }

    function sortedPrivacy() {
        privacyController.proxyModel.sortRows("code", Qt.AscendingOrder)
    }

    function choosePrivacy(index) {
        sortedPrivacy()
        var id = privacyController.proxyModel.proxyData(index, "id")
        var model = privacyController.originalModel
        var row = model.findId(String(id))
        if (row < 0)
            return
        send({"privacyType": Number(model.originalData(row, "code"))}, {"_isPrivacyTypeChanged": true}, false)
    }

    function showPrivacy(code) {
        sortedPrivacy()
        var row = privacyController.proxyModel.checkValueByRole("code", Number(code))
        if (row < 0)
            return
        privacyBox.currentIndex = -1
        privacyBox.currentIndex = row
    }

    function unlink() {
        send({"access_token": "", "refresh_token": "", "utc_expired_date": ""}, {"_isResetToken": true}, false)
    }

    function openSignIn() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return null
        }
        return vexoMainApplicationWindow.createObjInMainContext("qrc:/qml/settings/youtube/OAth2SignInFrame.qml",
                                                                {"controller": form.controller})
    }

    function openDevices() {
        var table = vexoMainApplicationWindow.createObjInMainContext(
                    "qrc:/qml/devices/table/DeviceTable.qml",
                    {"isWindow": true, "isTitleBar": true, "isControlButtons": true, "title": qsTr("Devices"),
                     "initSize": Qt.size(800, 600), "state": "SELECT"})
        if (table)
            table.select.connect(function(record) { form.chooseDevice(record) })
        return table
    }

    function chooseDevice(record) {
        if (!record || record.id === undefined)
            return
        streamDeviceId = record.id
        var name = globalObjects.deviceController.originalModel.originalData("id", String(record.id), "deviceName")
        streamDeviceName = name === undefined || name === null ? "" : String(name)
        send({"rstIDStreamDevice": record.id}, null, false)
    }

    // The linked channel's name, read with the stored tokens.
    function readChannelName() {
        if (access_token === "") {
            send({"channelName": qsTr("Undefined channel")}, null, false)
            return
        }
        var result = youtubeApi.channelListRequest({"access_token": access_token, "refresh_token": refresh_token,
                                                    "part": "snippet"})
        var title
        if (result && result.status === true) {
            try {
                title = result.result.items[0].snippet.localized.title
            } catch (error) {
                title = undefined
            }
        }
        if (title === undefined || title === null) {
            var dialog = globalObjects.openDialog({"title": qsTr("Youtube API error"),
                                                   "text": result && result.errorMessage ? String(result.errorMessage) : "",
                                                   "explanation": qsTr("Failed to obtain channel name"),
                                                   "type": VexoDialog.Alert, "buttons": VexoDialogButtonBox.Ok})
            if (dialog && dialog.window)
                dialog.window.objectName = "youtubeApiErrorDialog"
            return
        }
        send({"channelName": String(title)}, null, false)
    }

    function onRefused(answer) {
        fields.answered()
    }

    function onSaUpdate(answer) {
        fields.keep(textValues(answer.requestParams && answer.requestParams.values ? answer.requestParams.values
                                                                                     : fields.pending))
        fields.answered()
        var e = answer.entry || {}
        if (e.access_token !== undefined) access_token = String(e.access_token)
        if (e.refresh_token !== undefined) refresh_token = String(e.refresh_token)
        if (e.utc_expired_date !== undefined) utc_expired_date = String(e.utc_expired_date)
        if (e.channelName !== undefined) channelText.channelName = String(e.channelName)
        if (e.status !== undefined) statusText = globalObjects.utils.serverText(e.status)
        if (answer._isResetToken === true || answer._isSetToken === true)
            readChannelName()
        // A change of the stream's settings shows its effect at once.
        if (globalObjects.networkConnectionState)
            liveStatusReader.trInfo({})
    }

    function populateForm(mapParams) {
        var e = mapParams.entry || {}
        fields.keep(textValues(e))
        if (e.isUploadEvents !== undefined) uploadBox.checked = e.isUploadEvents === true
        if (e.privacyType !== undefined) showPrivacy(e.privacyType)
        if (e.isStreamDeviceOnYoutube !== undefined) streamBox.checked = e.isStreamDeviceOnYoutube === true
        if (e.rstIDStreamDevice !== undefined) streamDeviceId = e.rstIDStreamDevice
        if (e.serverURL !== undefined) serverUrlField.editText = String(e.serverURL)
        if (e.streamKey !== undefined) streamKeyField.editText = String(e.streamKey)
        if (e.channelName !== undefined) channelText.channelName = String(e.channelName)
        if (e.access_token !== undefined) access_token = String(e.access_token)
        if (e.refresh_token !== undefined) refresh_token = String(e.refresh_token)
        if (e.utc_expired_date !== undefined) utc_expired_date = String(e.utc_expired_date)
        if (e.status !== undefined) statusText = globalObjects.utils.serverText(e.status)
        if (mapParams.liveStatus !== undefined) liveStatus = mapParams.liveStatus
    }

    Connections {
        target: form.controller
        ignoreUnknownSignals: true
        function onSrSetFieldValue(push) { form.populateForm(push) }
    }

    VexoGroupBox {
        id: uploadBox
        objectName: "youtubeUploadBox"
        width: parent.width
        title: qsTr("Upload events on YouTube")
        onCheckBoxClicked: {
            if (!form.send({"isUploadEvents": checked}, null, true))
                checked = !checked
        }
        LabelComboBox {
            id: privacyBox
            objectName: "youtubePrivacyBox"
            width: parent.width
            labelWidth: 150
            labelText: qsTr("Privacy type")
            model: privacyController.proxyModel
            textRole: "name"
            onActivated: form.choosePrivacy(index)
        }
    }

    RowLayout {
        width: parent.width
        spacing: 6
        VexoText {
            Layout.preferredWidth: 150
            text: qsTr("Channel name")
            font.pixelSize: 18
        }
        VexoText {
            id: channelText
            objectName: "youtubeChannelText"
            Layout.fillWidth: true
            // The stored name; the media server's "Undefined channel" in the
            // interface's language.
            property string channelName: ""
            text: channelName === "" ? qsTr("Undefined channel") : globalObjects.utils.serverText(channelName)
            font.pixelSize: 18
            font.bold: true
            elide: Text.ElideRight
        }
    }
    Row {
        spacing: 6
        VexoButton {
            objectName: "youtubeLinkButton"
            baseWidth: 330; height: 40
            text: qsTr("Link to your YouTube account")
            onClicked: form.openSignIn()
        }
        VexoButton {
            objectName: "youtubeUnlinkButton"
            baseWidth: 330; height: 40
            text: qsTr("Unlink YouTube account")
            enabled: form.access_token !== ""
            onClicked: form.unlink()
        }
    }
    // One line whatever the status says, so that the stream box below
    // never moves while the user works in it.
    VexoText {
        objectName: "youtubeStatusText"
        width: parent.width
        elide: Text.ElideRight
        maximumLineCount: 1
        text: qsTr("Youtube status:") + " " + form.statusText
    }

    VexoGroupBox {
        id: streamBox
        objectName: "youtubeStreamBox"
        width: parent.width
        title: qsTr("Stream selected device on YouTube channel")
        onCheckBoxClicked: {
            if (!form.send({"isStreamDeviceOnYoutube": checked}, null, true))
                checked = !checked
        }
        Column {
            id: streamFields
            width: parent.width
            spacing: 6
            // The labels' column: as wide as the longest label and a gap
            // (another language's label is longer), so that the device's
            // name, the address and the key start together, clear of them.
            readonly property int labelWidth: Math.max(150, Math.ceil(deviceLabel.implicitWidth) + 12)
            RowLayout {
                width: parent.width
                spacing: 5
                VexoLabel {
                    id: deviceLabel
                    Layout.preferredWidth: streamFields.labelWidth
                    Layout.minimumWidth: streamFields.labelWidth
                    text: qsTr("Select device")
                    font.pixelSize: 16
                }
                VexoText {
                    objectName: "youtubeDeviceText"
                    Layout.fillWidth: true
                    text: form.streamDeviceName
                    elide: Text.ElideRight
                }
                VexoButton {
                    objectName: "youtubeSelectDeviceButton"
                    baseWidth: 60
                    Layout.preferredHeight: 30
                    text: "..."
                    onClicked: form.openDevices()
                }
            }
            LabelEdit {
                id: serverUrlField
                objectName: "youtubeServerUrlField"
                width: parent.width
                labelWidth: streamFields.labelWidth
                labelText: qsTr("Server URL")
                Connections {
                    target: serverUrlField.textEdit
                    function onEditingFinished() { form.sendField("serverURL", serverUrlField.editText) }
                }
            }
            RowLayout {
                width: parent.width
                LabelEdit {
                    id: streamKeyField
                    objectName: "youtubeStreamKeyField"
                    Layout.fillWidth: true
                    labelWidth: streamFields.labelWidth
                    labelText: qsTr("Stream key")
                    passwordMode: keyMaskBox.checked
                    Connections {
                        target: streamKeyField.textEdit
                        function onEditingFinished() { form.sendField("streamKey", streamKeyField.editText) }
                    }
                }
                VexoCheckBox {
                    id: keyMaskBox
                    objectName: "youtubeKeyMaskBox"
                    text: qsTr("Mask password")
                    checked: true
                    font.pixelSize: 16
                }
            }
            // The media server's reason whole, in as many lines as it takes.
            VexoText {
                objectName: "youtubeLiveStatusText"
                width: parent.width
                wrapMode: Text.Wrap
                visible: text !== ""
                text: form.liveStatusText
            }
        }
    }

    VexoText {
        width: parent.width
        wrapMode: Text.WordWrap
        font.pixelSize: 14
        text: "* " + qsTr("The application will send a message only if it detects a person in the video. Other events in the current version are not dispatched.")
              + "\n" + qsTr("Turn on object detection to use the option.")
    }
}
