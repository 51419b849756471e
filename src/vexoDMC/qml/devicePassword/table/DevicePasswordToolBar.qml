import QtQuick 2.15
import "../../components"
import "../../components/buttons"
import "../../components/table"

// Add, edit and delete of the device passwords table; the delete question
// names the row's number and its login. On the right a button that closes the window.
VexoTableToolBar {
    id: toolBar

    readonly property bool hasCurrent: vexoTableView !== null && vexoTableView.rowCount > 0
                                       && vexoTableView.currentRow >= 0

    function askDelete() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return null
        }
        var view = vexoTableView
        var row = view.currentRecordRow()
        var id = view.proxyId(row)
        var login = view.controller.proxyModel.proxyData(row, "login")
        // Several rows may share a login: the question names the row's
        // number too, as the table's first column shows it.
        var dialog = globalObjects.openDialog({"title": qsTr("Delete record"),
                                               "text": qsTr("Delete the camera login number %1?").arg(id),
                                               "explanation": login === undefined ? "" : String(login),
                                               "type": VexoDialog.Question,
                                               "buttons": VexoDialogButtonBox.Yes | VexoDialogButtonBox.No})
        if (dialog) {
            dialog.window.objectName = "deleteDevicePasswordDialog"
            dialog.dialogButtonsBox.yesPressed.connect(function() { view.deleteRecord(id) })
        }
        return dialog
    }

    VexoButton {
        objectName: "addDevicePasswordButton"
        baseWidth: 110; height: 44
        text: qsTr("Add")
        onClicked: toolBar.vexoTableView.addAction()
    }
    VexoButton {
        objectName: "editDevicePasswordButton"
        baseWidth: 110; height: 44
        text: qsTr("Edit")
        enabled: toolBar.hasCurrent
        onClicked: toolBar.vexoTableView.editAction()
    }
    VexoButton {
        objectName: "deleteDevicePasswordButton"
        baseWidth: 110; height: 44
        text: qsTr("Delete")
        enabled: toolBar.hasCurrent
        onClicked: toolBar.askDelete()
    }

    rightArea.data: [
        ButtonExit {
            objectName: "devicePasswordExit"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: if (toolBar.vexoTable && toolBar.vexoTable.window) toolBar.vexoTable.window.close()
        }
    ]
}
