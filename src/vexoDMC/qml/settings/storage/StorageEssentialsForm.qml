import QtQuick 2.15
import QtQuick.Dialogs 1.3
import "../../components"
import "../../components/buttons"
import "../../components/text"

// The archive folder (chosen with a folder dialog, created by the media
// server with its sub-folders) and the file-keeping options. The form fills
// from the stored row ("saInfo") only; a check box sends when the user
// clicks it, the day field when its editing ends (Return or the focus
// leaving) with a number that differs from the stored one. A refused or
// failed update is said below the options and the control shows the stored
// value again.
VexoForm {
    id: form
    objectName: "storageEssentialsForm"

    fillOnUpdate: false
    // The row as the media server last gave it.
    property var stored: ({"isContinuouslyRecordTmlps": true, "isAutoDeleteOldFiles": true,
                           "deleteAfter": 60, "isCreateLogFiles": true})
    // The number of days sent and not answered yet.
    property real sentDays: NaN

    property var appController: null
    property alias folderField: folderField
    property alias recordTimelapsesBox: recordTimelapsesBox
    property alias deleteOldBox: deleteOldBox
    property alias deleteAfterField: deleteAfterField
    property alias createLogsBox: createLogsBox

    function sendOption(field, value) {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            showStored([field])
            return
        }
        refusalText.clear()
        var values = {"id": 1}
        values[field] = value
        controller.trUpdate({"values": values, "_doNotCloseWindow": true})
        form.startBusy()
    }

    // The day field's text when its editing ends: a whole number of days
    // from 1 is sent when it differs from the stored one; anything else
    // brings the stored number back.
    function takeDays() {
        var text = deleteAfterField.text.trim()
        var days = /^[0-9]+$/.test(text) ? parseInt(text, 10) : NaN
        if (isNaN(days) || days < 1) {
            refusalText.say(qsTr("The number of days is a whole number from 1."))
            showStored(["deleteAfter"])
            return
        }
        if (days !== Number(stored.deleteAfter) && days !== sentDays) {
            sentDays = days
            sendOption("deleteAfter", days)
        }
        else
            deleteAfterField.text = String(days)
    }

    // The controls of these fields (all when none are named) show the
    // stored values.
    function showStored(fields) {
        populateForm({"entry": fields ? pick(stored, fields) : stored})
    }

    function pick(object, fields) {
        var picked = {}
        for (var i = 0; i < fields.length; ++i)
            if (object[fields[i]] !== undefined)
                picked[fields[i]] = object[fields[i]]
        return picked
    }

    function keepStored(entry) {
        var next = {}
        for (var key in stored)
            next[key] = entry && entry[key] !== undefined ? entry[key] : stored[key]
        stored = next
    }

    // The stored row: the controls follow it.
    function onSaInfo(answer) {
        refusalText.clear()
        keepStored(answer.entry)
    }
    function populateForm(mapParams) {
        var entry = mapParams.entry || {}
        if (entry.isContinuouslyRecordTmlps !== undefined)
            recordTimelapsesBox.checked = entry.isContinuouslyRecordTmlps === true
        if (entry.isAutoDeleteOldFiles !== undefined)
            deleteOldBox.checked = entry.isAutoDeleteOldFiles === true
        if (entry.deleteAfter !== undefined)
            deleteAfterField.text = String(entry.deleteAfter)
        if (entry.isCreateLogFiles !== undefined)
            createLogsBox.checked = entry.isCreateLogFiles === true
    }
    // A stored update changes only what is kept, not what the controls show.
    function onSaUpdate(answer) {
        sentDays = NaN
        keepStored(answer.entry)
    }
    function onRefused(answer) {
        sentDays = NaN
        refusalText.show(answer)
        var sent = answer.requestParams && answer.requestParams.values ? answer.requestParams.values
                                                                     : answer.values
        var fields = []
        for (var key in (sent || {}))
            if (key !== "id")
                fields.push(key)
        showStored(fields.length > 0 ? fields : null)
    }

    // The folder as the media server takes it: the URL without "file:///",
    // with "/" in front except on Windows.
    function chooseFolder(url) {
        var path = String(url).replace(/^file:\/\/\//, "")
        if (Qt.platform.os !== "windows")
            path = "/" + path
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return
        }
        form.startBusy()
        appController.trSetBaseVideoDir({"fullPath": path})
    }

    function dialogFolder() {
        if (folderField.editText !== "")
            return "file:///" + folderField.editText
        return "file:///" + WORK_DIR + "/../var/lib/vexoDMS"
    }

    Connections {
        target: form.appController
        function onSaGetBaseVideoDir(answer) { form.takeFolder(answer) }
        function onSaSetBaseVideoDir(answer) { form.takeFolder(answer) }
    }

    function takeFolder(answer) {
        if (answer._receiver !== appController.objectNumber)
            return
        form.stopBusy()
        if (answer.RES === true && answer.path !== undefined)
            folderField.editText = String(answer.path)
    }

    // Made when asked for: the dialog is a window of its own.
    Component {
        id: folderDialogComponent
        FileDialog {
            id: folderDialog
            title: qsTr("Please select a folder")
            selectFolder: true
            selectExisting: true
            onAccepted: {
                form.chooseFolder(folderDialog.fileUrl)
                folderDialog.destroy()
            }
            onRejected: folderDialog.destroy()
        }
    }

    Row {
        width: parent.width
        spacing: 8
        LabelEdit {
            id: folderField
            objectName: "videoFolderField"
            width: parent.width - openButton.width - 8
            anchors.verticalCenter: parent.verticalCenter
            labelWidth: 200
            labelText: qsTr("Video Archive Folder")
            readOnly: true
        }
        VexoButton {
            id: openButton
            objectName: "openFolderButton"
            baseWidth: 120
            height: 72
            text: qsTr("Open")
            display: VexoButton.TextUnderIcon
            icon.source: "qrc:/img/tabBar/archive.png"
            icon.width: 32
            icon.height: 32
            onClicked: {
                var dialog = folderDialogComponent.createObject(form, {"folder": form.dialogFolder()})
                if (dialog)
                    dialog.open()
            }
        }
    }

    VexoGroupBox {
        width: parent.width
        checkable: false
        title: qsTr("File control")
        Column {
            width: parent.width
            spacing: 6
            VexoCheckBox {
                id: recordTimelapsesBox
                objectName: "recordTimelapsesBox"
                text: qsTr("Continuously record timelapses")
                checked: true
                onClicked: form.sendOption("isContinuouslyRecordTmlps", checked)
            }
            Row {
                spacing: 8
                VexoCheckBox {
                    id: deleteOldBox
                    objectName: "deleteOldBox"
                    text: qsTr("Delete old video files after")
                    checked: true
                    onClicked: form.sendOption("isAutoDeleteOldFiles", checked)
                }
                VexoTextField {
                    id: deleteAfterField
                    objectName: "deleteAfterField"
                    width: 60
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: TextInput.AlignHCenter
                    text: "60"
                    font.pixelSize: 20
                    onEditingFinished: form.takeDays()
                }
                VexoText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("days")
                    font.pixelSize: 20
                }
            }
            VexoCheckBox {
                id: createLogsBox
                objectName: "createLogsBox"
                text: qsTr("Create log files")
                checked: true
                onClicked: form.sendOption("isCreateLogFiles", checked)
            }
        }
    }

    RefusalText {
        id: refusalText
        objectName: "storageRefusalText"
        keepSpace: true
    }
}
