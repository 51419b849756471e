import QtQuick 2.15
import QtQuick.Dialogs 1.3
import "../../components"
import "../../components/buttons"
import "../../components/text"

// The archive folder (chosen with a folder dialog, created by the media
// server with its sub-folders) and the file-keeping options. Every change of
// an option, also one that a stored value makes, is sent on its own.
VexoForm {
    id: form
    objectName: "storageEssentialsForm"

    property var appController: null
    property alias folderField: folderField
    property alias recordTimelapsesBox: recordTimelapsesBox
    property alias deleteOldBox: deleteOldBox
    property alias deleteAfterField: deleteAfterField
    property alias createLogsBox: createLogsBox

    function sendOption(field, value) {
        if (!globalObjects.networkConnectionState)
            return
        var values = {"id": 1}
        values[field] = value
        controller.trUpdate({"values": values, "_doNotCloseWindow": true})
        form.startBusy()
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
            width: 120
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
                onCheckedChanged: form.sendOption("isContinuouslyRecordTmlps", checked)
            }
            Row {
                spacing: 8
                VexoCheckBox {
                    id: deleteOldBox
                    objectName: "deleteOldBox"
                    text: qsTr("Delete old video files after")
                    checked: true
                    onCheckedChanged: form.sendOption("isAutoDeleteOldFiles", checked)
                }
                VexoTextField {
                    id: deleteAfterField
                    objectName: "deleteAfterField"
                    width: 60
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: TextInput.AlignHCenter
                    text: "60"
                    font.pixelSize: 20
                    onTextChanged: form.sendOption("deleteAfter", parseInt(text))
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
                onCheckedChanged: form.sendOption("isCreateLogFiles", checked)
            }
        }
    }
}
