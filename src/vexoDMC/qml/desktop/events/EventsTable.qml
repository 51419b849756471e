import QtQuick 2.15
import QtQuick.Controls 1.4
import VEXO 1.0
import "../../components"
import "../../components/table"
import "../../components/buttons"

// The event recordings of one day, newest changes arriving by themselves,
// with a filter for the time span, the device and a text in the detections.
VexoTable {
    id: eventsTable
    objectName: "eventsTable"

    title: qsTr("Events")
    isTitleBar: true
    isDetachable: true
    // Floating, its window keeps room for the title, the Filter button and
    // the window's buttons (the docked column's width).
    minimumSize: Qt.size(410, 200)
    destroyOnWindowClose: false

    // The day of the live page's calendar.
    property var calendar: null
    property var dateRange: dayRange(new Date())
    property var filterText: ""
    property var filterRowID: ""
    // A device, a text or less than a whole day narrows the list: the Filter
    // button shows it, so an empty list is not taken for a day without events.
    readonly property bool filterInForce: {
        if (filterText !== undefined && filterText !== null && filterText !== "")
            return true
        if (filterRowID !== undefined && filterRowID !== null && filterRowID !== "" && Number(filterRowID) !== 0)
            return true
        if (!dateRange || dateRange.dtInsertStart === undefined)
            return false
        var whole = dayRange(new Date(dateRange.dtInsertStart))
        return whole.dtInsertStart !== dateRange.dtInsertStart || whole.dtInsertEnd !== dateRange.dtInsertEnd
    }
    property alias archiveController: archiveController
    property alias tableView: view

    ArchiveController {
        id: archiveController
        useTrGetList: true
        autoUpdate: false
        ignoreSrUpdated: false
        ignoreSrInserted: false
        property int amountSaGetListFinished: 0
    }

    function dayRange(day) {
        var start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 0, 0, 0, 0)
        var end = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 23, 59, 59, 999)
        return {"dtInsertStart": start.getTime(), "dtInsertEnd": end.getTime()}
    }

    // The list request for the current filters.
    function request() {
        var expressions = [
            {"role": "dtStart", "operation": ">=", "value": dateRange.dtInsertStart, "condition": "and"},
            {"role": "dtStart", "operation": "<=", "value": dateRange.dtInsertEnd, "condition": "and"},
            {"role": "type", "operation": "=", "value": 2, "condition": "and"}]
        if (filterText !== undefined && filterText !== null && filterText !== "")
            expressions.push({"role": "detected", "operation": "like", "value": "%" + filterText + "%",
                              "condition": "and"})
        if (filterRowID !== undefined && filterRowID !== null && filterRowID !== "" && Number(filterRowID) !== 0)
            expressions.push({"role": "rstIDDevice", "operation": "=", "value": filterRowID, "condition": "and"})
        return {"where": [{"condition": "and", "expressions": expressions}]}
    }
    function makeRequest() {
        try {
            archiveController.trGetList(request())
        } catch (error) {
            console.error("EventsTable.makeRequest: " + error)
        }
    }
    function reset() {
        dateRange = dayRange(new Date())
        filterText = ""
        filterRowID = ""
        makeRequest()
    }

    // Every sign-in asks for the day's list anew: after the media server was
    // away (stopped, restarted, the link lost) the events it recorded and
    // the ends of those it was recording come without a push.
    Connections {
        target: NET
        function onAmountAuthorizedConnectionsChanged(amount) { if (amount > 0) eventsTable.makeRequest() }
    }
    Connections {
        target: eventsTable.calendar
        ignoreUnknownSignals: true
        function onSelectedDateChanged() {
            eventsTable.dateRange = eventsTable.dayRange(eventsTable.calendar.selectedDate)
            eventsTable.filterText = ""
            eventsTable.makeRequest()
        }
    }
    // A removed camera's events went with it on the media server.
    Connections {
        target: globalObjects
        function onDeviceRemoved(id) { globalObjects.dropRowsOfDevice(archiveController.originalModel, id) }
    }
    Connections {
        target: archiveController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== archiveController.objectNumber || answer.RES !== true)
                return
            archiveController.amountSaGetListFinished += 1
        }
    }

    function openEvent() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return null
        }
        var current = view.currentRecordRow()
        if (current < 0)
            return null
        var isFinal = archiveController.proxyModel.proxyData(current, "final")
        if (isFinal === true) {
            var row = {}
            var roles = archiveController.originalModel.getRoleListForQml()
            for (var i = 0; i < roles.length; ++i)
                row[roles[i]] = archiveController.proxyModel.proxyData(current, roles[i])
            return globalObjects.utils.createDynamicObject(eventsTable, "qrc:/qml/archive/ExternalArchivePlayer.qml",
                                                                  {"isWindow": true, "entry": row})
        }
        var dialog = globalObjects.openDialog({"title": qsTr("Video file error"), "text": qsTr("File is not yet ready."),
                                               "explanation": qsTr("Try again later..."),
                                               "type": VexoDialog.Alert, "buttons": VexoDialogButtonBox.Ok})
        if (dialog && dialog.window) {
            dialog.window.objectName = "fileNotReadyDialog"
            dialog.window.title = dialog.title
        }
        return dialog
    }

    Component.onCompleted: titleBar.rightContentDelegate = filterButtonComponent

    Component {
        id: filterButtonComponent
        // A margin to the right: the button's frame stays clear of the
        // column's edge when the table is docked.
        Item {
            width: filterButton.width + 6
            height: filterButton.height
            VexoButton {
                id: filterButton
                objectName: "eventsFilterButton"
                checked: eventsTable.filterInForce
                baseBackground: checked ? appStyle.themeColorDark : appStyle.themeColor
                checkedBorder: appStyle.doubtColor
                baseWidth: 86
                height: 32
                text: qsTr("Filter")
                font.pixelSize: 16
                display: VexoButton.TextBeforeIcon
                icon.source: "qrc:/img/buttons/filter.png"
                icon.width: 20
                icon.height: 20
                onClicked: globalObjects.utils.createDynamicObject(null, "qrc:/qml/desktop/events/FilterEditor.qml",
                                                                   {"isWindow": true, "eventTable": eventsTable,
                                                                    "title": qsTr("Events filter")})
                Rectangle {
                    objectName: "eventsFilterMark"
                    visible: eventsTable.filterInForce
                    width: 8
                    height: 8
                    radius: 4
                    x: parent.width - width - 3
                    y: 3
                    color: appStyle.doubtColor
                }
            }
        }
    }

    // The cells' text, for the rows' height.
    FontMetrics { id: cellMetrics; font.pixelSize: 18 }
    VexoTableView {
        id: view
        objectName: "eventsTableView"
        anchors.fill: parent
        controller: archiveController
        table: eventsTable
        sortRole: "dtInsert"
        trackCurrentId: true
        // A new event keeps the row the user chose.
        followInserted: false
        // Two lines of the cells' 18 pixel text with room above and below
        // (the detections wrap at word boundaries into two lines at most).
        rowHeight: Math.max(40, Math.ceil(2 * cellMetrics.height) + 6)
        function doubleClickAction() { eventsTable.openEvent() }
        VexoTableViewColumn {
            id: timeColumn
            role: "dtStart"
            title: qsTr("Time")
            width: 110
            wrapMode: Text.WordWrap
            // The mark is read from the row's own record, so it follows the
            // record through sorts, filters and updates.
            delegate: Text {
                readonly property var isFinal: model ? model["final"] : true
                text: (isFinal === false ? "\uD83D\uDD34 " : "")
                      + (styleData.value && Number(styleData.value) > 0 ? DESKTOP_UTILS.utcmsec2LocalDateTime(Number(styleData.value)) : "")
                font.bold: isFinal === false
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                color: styleData.selected ? "white" : "black"
            }
        }
        // The detections (wrapped at word boundaries) give up what the device name's
        // title needs beyond its 90 pixels (two lines of a longer title), so
        // that the three columns fit the docked column's width as it opens
        // and no title cell runs under the table's side. (Set, not bound: a
        // column widens itself to a longer title by assignment.)
        readonly property real detectedWidth: Math.min(180, Math.floor((viewport ? viewport.width : 0)
                                                                       - timeColumn.width - deviceColumn.width))
        function shareWidth() { detectedColumn.width = Math.max(detectedColumn.titleWidth, detectedWidth) }
        onDetectedWidthChanged: shareWidth()
        Component.onCompleted: shareWidth()
        VexoTableViewColumn {
            id: detectedColumn
            role: "detected"; title: qsTr("Detected"); wrapMode: Text.WordWrap; maximumLineCount: 2
            elideMode: Text.ElideRight
            width: 180
            onTitleWidthChanged: view.shareWidth()
            textOf: function(value) { return globalObjects.utils.serverText(value) }
        }
        VexoTableViewColumn { id: deviceColumn; role: "deviceName"; title: qsTr("Device name"); width: 90 }
    }
}
