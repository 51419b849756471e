import QtQuick 2.15
import QtQuick.Controls 1.4
import VEXO 1.0
import "../../components"
import "../../components/table"
import "../../components/text"

// The "Devices" page: the user's cameras from the shared device list, with
// the editor for adding and changing them, removal after a question, the
// camera search, the device passwords and the synchronisation. In "SELECT"
// (a window of its own) it hands the chosen camera to whoever opened it.
VexoTable {
    id: deviceTable
    objectName: "deviceTable"

    property var tileGrid: null
    property var url
    property var initProperties
    property alias tableView: view
    property alias deviceController: deviceController
    property alias devicesToolBar: devicesToolBar
    readonly property bool hasCurrent: view.currentRow >= 0 && view.rowCount > 0
    property var deleteQuestion: null

    title: qsTr("Devices")
    titleAlignment: Qt.AlignLeft

    DeviceController { id: deviceController }
    // The words for a refused answer (never shown itself).
    RefusalText { id: refusalWords; visible: false }

    toolBar: DevicesToolBar {
        id: devicesToolBar
        deviceTable: deviceTable
        vexoTable: deviceTable
        vexoTableView: view
    }

    // The source as the table shows it: without the user-info part.
    function sourceWithoutUserInfo(source) {
        var text = source === undefined || source === null ? "" : String(source)
        return text.replace(/^([a-zA-Z][a-zA-Z0-9+.-]*:\/\/)[^@\/]*@/, "$1")
    }

    function openSearch() {
        return vexoMainApplicationWindow.createObjInMainContext(
                    "qrc:/qml/devices/searchDevice/SearchDeviceTable.qml",
                    {"isWindow": true, "tileGrid": deviceTable.tileGrid, "titleAlignment": Qt.AlignLeft,
                     "initWindowVisibility": 4 /* Window.Maximized */})
    }

    function askDelete() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return null
        }
        if (!hasCurrent)
            return null
        var row = view.currentRecordRow()
        var id = view.proxyId(row)
        var name = deviceController.proxyModel.proxyData(row, "deviceName")
        var dialog = globalObjects.openDialog({"title": qsTr("Delete device"),
                                               "text": qsTr("Delete the camera “%1”?").arg(name === undefined ? "" : String(name)),
                                               "explanation": qsTr("Its recordings leave the archive; their files stay in the archive folder until the clean-up removes them."),
                                               "type": VexoDialog.Question, "isDetachWindow": true,
                                               "buttons": VexoDialogButtonBox.Yes | VexoDialogButtonBox.No})
        if (!dialog)
            return null
        if (dialog.window)
            dialog.window.objectName = "deleteDeviceDialog"
        dialog.dialogButtonsBox.yesPressed.connect(function() {
            deviceController.trRemove({"values": {"id": id}})
            deviceTable.startBusy()
        })
        deleteQuestion = dialog
        return dialog
    }

    function openPasswords() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return null
        }
        return vexoMainApplicationWindow.createObjInMainContext(
                    "qrc:/qml/devicePassword/table/DevicePasswordTable.qml",
                    {"isWindow": true, "isTitleBar": true, "initSize": Qt.size(750, 500),
                     "titleAlignment": Qt.AlignLeft})
    }

    function sync() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return
        }
        devicesToolBar.syncButton.enabled = false
        deviceController.trSyncData({})
    }

    Connections {
        target: deviceController
        function onSaSyncData(answer) {
            if (String(answer._receiver) !== String(deviceController.objectNumber))
                return
            devicesToolBar.syncButton.enabled = true
            if (answer.RES === true) {
                globalObjects.openDialog({"title": qsTr("Sync"), "text": qsTr("Sync have been successful!"),
                                          "type": VexoDialog.Info, "buttons": VexoDialogButtonBox.Ok})
                return
            }
            var dialog = globalObjects.openDialog({
                "title": qsTr("Sync"), "text": qsTr("Sync was not done."),
                "explanation": refusalWords.wordsFor(answer, {
                    14000: qsTr("The administrator's cameras are the ones other users sync from: the administrator has nothing to sync.")}),
                "type": VexoDialog.Alert, "buttons": VexoDialogButtonBox.Ok})
            if (dialog && dialog.window)
                dialog.window.objectName = "syncRefusedDialog"
        }
        function onSaRemove(answer) {
            if (String(answer._receiver) === String(deviceController.objectNumber))
                deviceTable.stopBusy()
        }
    }

    VexoTableView {
        id: view
        objectName: "deviceTableView"
        anchors.fill: parent
        controller: deviceController
        table: deviceTable
        editorUrl: "qrc:/qml/devices/deviceEditor/DeviceEditor.qml"
        trackCurrentId: true
        sortRole: "id"

        function updateProperties(properties) {
            properties.tileGrid = deviceTable.tileGrid
            return properties
        }

        VexoTableViewColumnId { role: "id"; width: 60 }
        VexoTableViewColumDeviceType { role: "typeCode"; title: qsTr("Device type"); width: 150 }
        VexoTableViewColumn { role: "deviceName"; title: qsTr("Device name"); width: 250 }
        VexoTableViewColumn {
            role: "source"
            title: qsTr("Source address")
            width: 400
            delegate: VexoTableViewColumnDelegate { value: deviceTable.sourceWithoutUserInfo(styleData.value) }
        }
        VexoTableViewColumnCheckBox {
            role: "enabled"
            title: qsTr("Enabled")
            width: 150
            onCheckBoxClicked: {
                var id = view.proxyId(params.row)
                if (id === null || id === undefined || String(id) === "")
                    return
                if (!globalObjects.networkConnectionState) {
                    globalObjects.connectionLostDialog()
                    return
                }
                deviceController.trUpdate({"values": {"id": id, "enabled": params.checked}})
            }
        }
    }
}
