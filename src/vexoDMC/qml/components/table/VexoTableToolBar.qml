import QtQuick 2.15
import "../toolBar"

// The tool bar of a table with the select button of the "SELECT" state: it
// hands the current record to the table's `select` and closes the window.
VexoToolBar {
    id: toolBar

    property var vexoTableView: null
    property var vexoTable: null
    property alias selectButton: selectButton

    function selectCurrent() {
        var view = vexoTableView
        if (!view || view.currentRow < 0 || !view.controller)
            return
        var id = view.controller.proxyModel.proxyData(view.currentRecordRow(), "id")
        var model = view.controller.originalModel
        var record = model.originalData(model.findId(String(id)))
        vexoTable.select(record)
        if (vexoTable.window)
            vexoTable.window.close()
    }

    VexoToolButton {
        id: selectButton
        objectName: "selectButton"
        source: "qrc:/img/buttons/camera-select2.png"
        visible: toolBar.vexoTable !== null && toolBar.vexoTable.state === "SELECT"
        enabled: toolBar.vexoTableView !== null && toolBar.vexoTableView.currentRow >= 0
        onClicked: toolBar.selectCurrent()
    }
}
