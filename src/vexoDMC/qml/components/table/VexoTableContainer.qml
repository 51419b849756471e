import QtQuick 2.15

// A focus scope around one or more inner tables. The last table is the one
// whose rows are counted and which gets the focus at start; in a separate
// window the count shows at the bottom right, red once the list is at its
// limit, in a strip of its own below the tables (clear of their scroll
// bars).
FocusScope {
    id: container

    // The tables, above the strip of the row count (in a window).
    default property alias content: tablesArea.data

    property var tables: []
    property bool isWindow: false
    readonly property var lastTable: tables.length > 0 ? tables[tables.length - 1] : null
    readonly property var lastController: lastTable ? lastTable.controller : null
    // The rows shown: the proxy's count, renewed whenever rows come or go.
    property int rowCount: 0
    property int listRowCount: 0

    function countRows() {
        rowCount = lastController ? lastController.proxyModel.rowCount() : 0
        listRowCount = lastController ? lastController.originalModel.rowCount : 0
    }

    onLastControllerChanged: countRows()

    Connections {
        target: container.lastController ? container.lastController.proxyModel : null
        function onRowsInserted(parent, first, last) { container.countRows() }
        function onRowsRemoved(parent, first, last) { container.countRows() }
        function onModelReset() { container.countRows() }
        function onLayoutChanged() { container.countRows() }
    }
    // The list's own changes: the proxy may take them before or after.
    Connections {
        target: container.lastController ? container.lastController.originalModel : null
        function onRowsInserted(parent, first, last) { Qt.callLater(container.countRows) }
        function onRowsRemoved(parent, first, last) { Qt.callLater(container.countRows) }
        function onModelReset() { Qt.callLater(container.countRows) }
    }

    readonly property bool atLimit: lastController !== null && lastController !== undefined
                                    && lastController.originalModel.limit > 0
                                    && listRowCount >= lastController.originalModel.limit
    property alias rowCountLabel: rowCountLabel

    Component.onCompleted: {
        if (lastTable && lastTable.tableView)
            lastTable.tableView.forceActiveFocus()
    }

    Item {
        id: tablesArea
        anchors.fill: parent
        anchors.bottomMargin: rowCountLabel.visible ? rowCountLabel.height + 2 * rowCountLabel.anchors.margins : 0
    }

    Text {
        id: rowCountLabel
        objectName: "rowCountLabel"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
        z: 10
        visible: container.isWindow
        text: qsTr("Row Count: ") + container.rowCount
        font.pixelSize: 14
        color: container.atLimit ? "red" : "black"
    }
}
