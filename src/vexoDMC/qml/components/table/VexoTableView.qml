import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import "../styles"

// The table view over a controller item's proxy model. Once the controller's
// list has first been loaded it sorts (descending by its sort role) and
// selects; every sort change, filter change or change of the number of
// rows renews the selection. With `trackCurrentId` the record with the
// current id stays selected wherever it moves. Rows added or removed keep
// the current record by its "id": a table with `followInserted` makes a row
// it is told of as new the current one (the user's own add), and when the
// current record goes the first row becomes current. Edit and delete act on
// the current record by its id, never on a row number the view may not
// have caught up with.
TableView {
    id: tableView

    property string editorUrl
    property bool trackCurrentId: false
    // Whether a row added to the list becomes the current one.
    property bool followInserted: true
    // Ids of the rows added since the selection was last renewed.
    property var insertedIds: []
    property bool renewPending: false
    // While the table itself moves the current row.
    property bool selecting: false
    property bool isSortByHeader: true
    property string sortRole
    property var controller: null
    property var currentId: null
    property var table: null
    property int rowHeight: 50
    property bool isInited: false
    property bool isCompleted: false
    readonly property bool isReadyForStartInit: controller !== null && controller !== undefined && isCompleted
                                                && controller.originalModel.dataAtLeastLoaded

    signal makeSelectionEnded()
    signal rightPressed(int row, bool inside)
    signal enterPressed()
    signal columnTitleSetted()
    signal getSettings(var settings)
    signal readySettings(var settings)

    model: controller ? controller.proxyModel : null
    sortIndicatorVisible: isSortByHeader
    sortIndicatorOrder: Qt.DescendingOrder
    selectionMode: SelectionMode.SingleSelection
    frameVisible: false
    alternatingRowColors: false

    style: TableViewStyle {
        backgroundColor: "white"
        headerDelegate: HeaderTableStyle {}
        rowDelegate: Rectangle {
            height: tableView.rowHeight
            color: styleData.selected ? appStyle.lightness(appStyle.themeColor, 1.5) : "white"
        }
        textColor: "black"
        highlightedTextColor: "white"
        itemDelegate: VexoTableViewColumnDelegate {}
    }

    Component.onCompleted: {
        for (var i = 0; i < columnCount; ++i) {
            var column = getColumn(i)
            if (column.title === "" && column.role !== "") {
                var title = controller ? controller.originalModel.roleTitle(column.role) : ""
                column.title = title !== "" ? title : column.role
            }
        }
        columnTitleSetted()
        if (sortRole === "" && columnCount > 0)
            sortRole = getColumn(0).role
        isCompleted = true
    }

    onIsReadyForStartInitChanged: if (isReadyForStartInit && !isInited) startInit()

    // Saved settings of a screen name the current id and the sort column and order.
    onReadySettings: {
        if (!settings)
            return
        if (settings.currentId !== undefined)
            currentId = settings.currentId
        if (settings.sortRole !== undefined && findColumnIndex(settings.sortRole) >= 0) {
            sortRole = settings.sortRole
            sortIndicatorColumn = findColumnIndex(settings.sortRole)
        }
        if (settings.sortOrder !== undefined)
            sortIndicatorOrder = settings.sortOrder
    }

    function startInit() {
        currentId = proxyId(0)
        var column = findColumnIndex(sortRole)
        if (column >= 0)
            sortIndicatorColumn = column
        sortIndicatorOrder = Qt.DescendingOrder
        getSettings(null)
        isInited = true
        makeSelection()
    }

    // The proxy model's own count: the view's follows it only later.
    function proxyRowCount() {
        return controller ? controller.proxyModel.rowCount() : 0
    }

    function proxyId(row) {
        if (!controller || row < 0 || row >= proxyRowCount())
            return null
        var id = controller.proxyModel.proxyData(row, "id")
        return id === undefined || id === "" ? null : id
    }

    function hasRecord(row) {
        var id = proxyId(row)
        return id !== null && id !== undefined && String(id) !== ""
    }

    function sortNow() {
        if (controller && sortRole !== "")
            controller.proxyModel.sortRows(sortRole, sortIndicatorOrder)
    }

    function makeSelection() {
        if (!isInited || !controller)
            return
        sortNow()
        if (trackCurrentId) {
            var row = currentId === null || currentId === undefined
                      ? -1 : controller.proxyModel.checkValueByRole("id", currentId)
            if (row >= 0) {
                selectRow(row)
            } else {
                selection.clear()
                currentRow = -1
                resetCurrentId()
            }
        } else if (!hasRecord(currentRow)) {
            // Walk up to the nearest row that holds a record; the first row
            // when none above does.
            var found = 0
            for (var r = Math.min(currentRow, proxyRowCount() - 1); r > 0; --r) {
                if (hasRecord(r)) {
                    found = r
                    break
                }
            }
            selectRow(proxyRowCount() > 0 ? found : -1)
        } else {
            selectRow(currentRow)
        }
        makeSelectionEnded()
    }

    // A row the user chose (a click, the arrow keys) makes its record the
    // current one.
    onCurrentRowChanged: {
        if (selecting || currentRow < 0)
            return
        var id = proxyId(currentRow)
        if (id !== null && Number(id) > 0 && String(id) !== String(currentId)) {
            currentId = id
            // The user's choice wins over rows added just before it (the
            // view moving its current row with its record is no choice).
            insertedIds = []
        }
    }

    function selectRow(row) {
        selecting = true
        currentRow = row
        selecting = false
        selection.clear()
        if (proxyRowCount() === 0)
            return
        if (row >= 0) {
            selection.select(row)
            var id = proxyId(row)
            if (id !== null && Number(id) > 0)
                currentId = id
        }
    }

    function selectBeginRow() { selectRow(proxyRowCount() > 0 ? 0 : -1) }
    function selectEndRow() { selectRow(proxyRowCount() - 1) }
    function incrementRow() { if (currentRow + 1 < proxyRowCount()) selectRow(currentRow + 1) }
    function decrementRow() { if (currentRow > 0) selectRow(currentRow - 1) }
    function selectRowById(id) {
        // Changes of the rows not yet taken come first.
        renewAfterRowsChanged()
        var row = controller ? controller.proxyModel.checkValueByRole("id", id) : -1
        if (row >= 0)
            selectRow(row)
        return row
    }
    function resetCurrentId() { currentId = null }
    function findColumn(role) {
        var index = findColumnIndex(role)
        return index >= 0 ? getColumn(index) : null
    }
    function findColumnIndex(role) {
        for (var i = 0; i < columnCount; ++i)
            if (getColumn(i).role === role)
                return i
        return -1
    }

    onSortIndicatorColumnChanged: {
        var column = getColumn(sortIndicatorColumn)
        if (column && column.role !== "")
            sortRole = column.role
        makeSelection()
    }
    onSortIndicatorOrderChanged: makeSelection()

    Connections {
        target: tableView.controller ? tableView.controller.proxyModel : null
        function onFilterFinished() { tableView.makeSelection() }
    }

    // The rows the list added or removed. The selection is renewed once the
    // proxy model and the view have taken the change (the list's signals
    // reach them in no fixed order), and once for all the rows added in one
    // turn of the event loop (a list answer adds its rows one by one): with
    // `followInserted` the one of them shown highest becomes current.
    function onNumberOfRowsChanged(addedIds) {
        if (!isInited)
            return
        if (addedIds)
            insertedIds = insertedIds.concat(addedIds)
        if (!renewPending) {
            renewPending = true
            Qt.callLater(renewAfterRowsChanged)
        }
    }

    function renewAfterRowsChanged() {
        if (!renewPending)
            return
        renewPending = false
        var added = insertedIds
        insertedIds = []
        if (!controller)
            return
        selecting = true
        sortNow()
        // Let the view take the removed and added rows first, so that it
        // does not move its current row afterwards.
        if (__listView)
            __listView.forceLayout()
        selecting = false
        var row = -1
        if (followInserted) {
            for (var i = 0; i < added.length; ++i) {
                var at = controller.proxyModel.checkValueByRole("id", added[i])
                if (at >= 0 && (row < 0 || at < row))
                    row = at
            }
        }
        if (row < 0 && currentId !== null && currentId !== undefined)
            row = controller.proxyModel.checkValueByRole("id", currentId)
        if (row < 0)
            row = proxyRowCount() > 0 ? 0 : -1
        selectRow(row)
    }

    function sourceIds(first, last) {
        var ids = []
        var model = controller ? controller.originalModel : null
        for (var r = first; model && r <= last; ++r) {
            var id = model.originalData(r, "id")
            if (id !== undefined && id !== null && String(id) !== "")
                ids.push(id)
        }
        return ids
    }

    Connections {
        target: tableView.controller ? tableView.controller.originalModel : null
        function onRowsInserted(parent, first, last) {
            tableView.onNumberOfRowsChanged(tableView.sourceIds(first, last))
        }
        function onRowsRemoved(parent, first, last) { tableView.onNumberOfRowsChanged(null) }
        function onModelReset() { tableView.onNumberOfRowsChanged(null) }
    }

    // The proxy row of the current record (by its id), else the current row.
    function currentRecordRow() {
        if (controller && currentId !== null && currentId !== undefined) {
            var row = controller.proxyModel.checkValueByRole("id", currentId)
            if (row >= 0)
                return row
        }
        return currentRow
    }

    // The "values" of the removal an answer reports: the media server echoes
    // the request under "requestParams".
    function removedValues(answer) {
        if (answer.values)
            return answer.values
        return answer.requestParams ? answer.requestParams.values : undefined
    }

    // Hooks a screen may replace.
    function updateProperties(properties) { return properties }
    function doubleClickAction() { if (editorUrl !== "") editAction() }
    function addMenuAction() { addAction() }
    function editMenuAction() { editAction() }
    function deleteMenuAction() { deleteAction() }
    function getNewList() {}
    function onSaCreate(answer) {}
    function onSaUpdate(answer) {}
    function onSrUpdated(push) {}
    function onSrInserted(push) {}

    function openEditor(properties) {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return null
        }
        var all = updateProperties(properties) || properties
        return vexoMainApplicationWindow.createObjInMainContext(editorUrl, all)
    }

    function addAction() {
        return openEditor({"isWindow": true, "state": "ADD"})
    }

    function editAction() {
        var row = currentRecordRow()
        if (row < 0)
            return null
        return openEditor({"isWindow": true, "state": "EDIT", "id": proxyId(row)})
    }

    function deleteAction() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return
        }
        deleteRecord(proxyId(currentRecordRow()))
    }

    // Removal of the record with this id (the one a question named).
    function deleteRecord(id) {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return
        }
        if (id === null || id === undefined || !controller)
            return
        controller.trRemove({"values": {"id": id}})
        if (table)
            table.startBusy()
    }

    onDoubleClicked: if (isInited) doubleClickAction()

    Keys.onPressed: {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && currentRow >= 0) {
            enterPressed()
            if (isInited)
                doubleClickAction()
            event.accepted = true
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: {
            var row = tableView.rowAt(mouse.x, mouse.y)
            if (row >= 0)
                tableView.selectRow(row)
            tableView.rightPressed(row, row >= 0)
        }
    }

    Connections {
        target: tableView.controller
        ignoreUnknownSignals: true
        function onSaGetList(answer) {
            var c = tableView.controller
            if (c.isStaticModel || answer._receiver !== c.objectNumber || !answer.RES || !answer.entries)
                return
            for (var i = 0; i < answer.entries.length; ++i)
                c.originalModel.addRow(answer.entries[i])
        }
        function onSaRemove(answer) {
            var c = tableView.controller
            if (answer._receiver !== c.objectNumber)
                return
            if (tableView.table)
                tableView.table.stopBusy()
            var values = tableView.removedValues(answer)
            if (answer.RES && !c.isStaticModel && values && values.id !== undefined)
                c.originalModel.delRow(String(values.id))
        }
        function onSrRemoved(push) {
            if (push.entry && push.entry.id !== undefined)
                tableView.controller.originalModel.delRow(String(push.entry.id))
        }
    }
}
