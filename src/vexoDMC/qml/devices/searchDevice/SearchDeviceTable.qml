import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls 2.15 as Controls2
import VEXO 1.0
import "../../components"
import "../../components/table"
import "../../components/text"

// The camera search: the media server looks for network and USB cameras and
// the rows come in as it finds them; ticked rows become devices on Save. In
// "SELECT" with `onlyUsb` it hands one found USB camera to the editor.
// Passwords show masked.
VexoTable {
    id: searchTable
    objectName: "searchDeviceTable"

    property bool onlyUsb: false
    property string key: ""
    property var tileGrid: null
    property string actionState: "DEFAULT"
    property var url
    property var initProperties
    property alias tableView: view
    property alias searchController: searchController
    property alias deviceController: deviceController
    // What the last save left out (names), and whether cells ran out.
    property var skipped: []
    property bool cellsRanOut: false

    title: qsTr("Search device")
    isTitleBar: true
    initSize: Qt.size(1400, 600)

    SearchDevicesController {
        id: searchController
        useTrGetList: true
        ignoreSrUpdated: false
        ignoreSrInserted: false
    }
    DeviceController { id: deviceController }

    toolBar: SearchToolBar {
        id: searchToolBar
        searchTable: searchTable
        vexoTable: searchTable
        vexoTableView: view
    }

    Component.onCompleted: {
        if (window) {
            window.objectName = "searchDeviceTable"
            window.title = searchTable.title
            if (parent !== window.contentArea) {
                parent = window.contentArea
                anchors.fill = window.contentArea
            }
        }
        titleBar.windowButtons.closePressed.connect(searchTable.closeWindow)
        if (onlyUsb)
            usbStart.start()
    }
    onWindowClosed: stopAction()

    Timer {
        id: usbStart
        interval: 900
        onTriggered: searchTable.searchAction()
    }

    function closeWindow() {
        if (window)
            window.close()
        else
            searchTable.destroy()
    }

    function searchAction() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return
        }
        searchController.originalModel.clear()
        searchRefusal.clear()
        key = DESKTOP_UTILS.generateUUID()
        searchController.trSearch({"command": "begin", "searchUuid": key, "onlyUsb": onlyUsb})
        actionState = "SEARCHING"
    }

    function stopAction() {
        searchController.trSearch({"command": "stop", "searchUuid": key})
        actionState = "STOPED"
    }

    function setChoice(row, checked) {
        var id = searchController.proxyModel.proxyData(row, "id")
        if (id === undefined || id === null || String(id) === "")
            return
        searchController.originalModel.updateValue(String(id), "isAdd", checked)
    }

    function rowName(record, id) {
        if (record && record.deviceName)
            return String(record.deviceName)
        return id === undefined || id === null || String(id) === "" ? qsTr("row without number") : "#" + id
    }

    // Creates a device for every ticked row that is still a valid row of the
    // list; a cell of the grid goes to one camera only, and cameras past the
    // last free cell are added without one. What was left out is named.
    function saveAction() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return
        }
        var model = searchController.originalModel
        var proxy = searchController.proxyModel
        // Nothing found, nothing to add: the user is told, and may search
        // again.
        if (proxy.rowCount() === 0) {
            var nothing = globalObjects.openDialog({"title": qsTr("Search device"),
                                                    "text": qsTr("No camera was found: there is nothing to add."),
                                                    "type": VexoDialog.Info, "buttons": VexoDialogButtonBox.Ok})
            if (nothing && nothing.window)
                nothing.window.objectName = "searchNothingFoundMessage"
            return
        }
        var handedOut = []
        var left = []
        var noCell = false
        for (var r = 0; r < proxy.rowCount(); ++r) {
            var id = proxy.proxyData(r, "id")
            var at = id === undefined || id === null || String(id) === "" ? -1 : model.findId(String(id))
            var record = at >= 0 ? model.originalData(at) : null
            var ticked = record ? record.isAdd === true : proxy.proxyData(r, "isAdd") === true
            if (!ticked)
                continue
            if (!record || !record.source || record.rstIdDeviceType === undefined) {
                left.push(rowName(record ? record : {"deviceName": proxy.proxyData(r, "deviceName")}, id))
                continue
            }
            var tileIndex = -1
            if (tileGrid && tileGrid.findFreeTile) {
                var found = {}
                if (tileGrid.findFreeTile(false, found, handedOut) && found.value !== undefined) {
                    tileIndex = found.value
                    handedOut.push(tileIndex)
                }
            }
            if (tileIndex < 0)
                noCell = true
            var values = {"rstIdDeviceType": 1, "enabled": true, "deviceName": "", "onvifUID": "", "source": "",
                          "tileIndex": tileIndex, "isDetectMotion": true, "isDetectObjects": false}
            for (var k in values) {
                if (k !== "tileIndex" && record[k] !== undefined && record[k] !== null)
                    values[k] = record[k]
            }
            deviceController.trCreate({"values": values})
        }
        skipped = left
        cellsRanOut = noCell
        // This window goes first: a question over the main window would hold
        // every other window of it, this one too, until answered.
        closeWindow()
        if (left.length > 0 || noCell) {
            var text = left.length > 0 ? qsTr("Not saved: %1.").arg(left.join(", ")) : ""
            if (noCell)
                text += (text !== "" ? " " : "") + qsTr("No free cell is left on the grid: the other cameras are added without one.")
            var dialog = globalObjects.openDialog({"title": qsTr("Search device"), "text": text, "isDetachWindow": true,
                                                   "openerWindow": vexoMainApplicationWindow,
                                                   "type": VexoDialog.Alert, "buttons": VexoDialogButtonBox.Ok})
            if (dialog && dialog.window)
                dialog.window.objectName = "searchSaveMessage"
        }
    }

    Connections {
        target: searchController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== String(searchController.objectNumber) || answer.RES !== true
                    || !answer.entries)
                return
            for (var i = 0; i < answer.entries.length; ++i)
                searchController.originalModel.addRow(answer.entries[i])
            searchController.proxyModel.endPrepare()
        }
        function onSaSearch(answer) {
            if (String(answer._receiver) !== String(searchController.objectNumber) || answer.RES === true)
                return
            // A refused begin: no search runs.
            if (searchTable.actionState === "SEARCHING")
                searchTable.actionState = "DEFAULT"
            searchRefusal.show(answer, function() { return {4000: qsTr("The media server did not start the search: one is already running for this user, or too many run at once.")} })
        }
        function onSrSearch(push) {
            if (push.helperMissing === true)
                searchRefusal.say(qsTr("No network camera was looked for: the media server's camera search program is missing."))
            if (push.searchStatus === "end")
                searchTable.actionState = "SEARCHED"
            else if (push.searchStatus === "stoped")
                searchTable.actionState = "STOPED"
        }
    }

    // Why a search found nothing or did not run, in words, below the rows.
    Rectangle {
        z: 1
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: searchRefusal.height + 16
        visible: searchRefusal.shown
        color: "white"
        border.color: appStyle.errorColor
        RefusalText {
            id: searchRefusal
            objectName: "searchRefusalText"
            x: 10
            y: 8
            width: parent.width - 20
            font.pixelSize: 20
        }
    }

    VexoTableView {
        id: view
        objectName: "searchDeviceTableView"
        followInserted: false
        anchors.fill: parent
        controller: searchController
        table: searchTable
        trackCurrentId: true
        rowHeight: 80
        sortRole: "id"
        enabled: searchTable.actionState !== "SEARCHING" && searchTable.actionState !== "STOPPING"

        VexoTableViewColumnId { role: "id"; width: 60 }
        VexoTableViewColumn {
            role: "state"
            title: qsTr("State")
            width: 90
            delegate: VexoTableViewSearchDeviceStateDelegate {}
        }
        VexoTableViewColumn { role: "ip"; title: qsTr("IP address"); width: 130 }
        VexoTableViewColumDeviceType { role: "typeCode"; title: qsTr("Device type"); width: 150 }
        VexoTableViewColumn { role: "deviceName"; title: qsTr("Device name"); width: 230 }
        VexoTableViewColumn { role: "login"; title: qsTr("Login"); width: 150 }
        VexoTableViewColumn {
            role: "password"
            title: qsTr("Password")
            width: 150
            delegate: VexoTableViewColumnDelegate {
                value: styleData.value === undefined || styleData.value === null || styleData.value === ""
                       || styleData.value === "n/a" ? styleData.value : "\u2022\u2022\u2022\u2022\u2022\u2022"
            }
        }
        VexoTableViewColumnYesNo { role: "isNew"; title: qsTr("New"); width: 150 }
        VexoTableViewColumn {
            role: "isAdd"
            title: qsTr("Save")
            width: 150
            visible: searchTable.state !== "SELECT"
            delegate: Item {
                Controls2.CheckBox {
                    objectName: "saveBox" + styleData.row
                    anchors.centerIn: parent
                    checked: styleData.value === true
                    onClicked: searchTable.setChoice(styleData.row, checked)
                }
            }
        }
    }
}
