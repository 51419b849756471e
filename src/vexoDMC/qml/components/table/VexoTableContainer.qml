import QtQuick 2.15

// A focus scope around one or more inner tables. The last table is the one
// whose rows are counted and which gets the focus at start; in a separate
// window the count shows at the bottom right, red once the list is at its
// limit.
FocusScope {
    id: container

    property var tables: []
    property bool isWindow: false
    readonly property var lastTable: tables.length > 0 ? tables[tables.length - 1] : null
    readonly property var lastController: lastTable ? lastTable.controller : null
    // The rows shown: the proxy's count, renewed whenever the list or the
    // view changes its number of rows.
    readonly property int rowCount: lastController && lastTable.tableView
                                    ? countOf(lastController.originalModel.rowCount, lastTable.tableView.rowCount) : 0

    function countOf(listRows, viewRows) {
        return lastController.proxyModel.rowCount()
    }
    readonly property bool atLimit: lastController !== null && lastController !== undefined
                                    && lastController.originalModel.limit > 0
                                    && lastController.originalModel.rowCount >= lastController.originalModel.limit
    property alias rowCountLabel: rowCountLabel

    Component.onCompleted: {
        if (lastTable && lastTable.tableView)
            lastTable.tableView.forceActiveFocus()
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
