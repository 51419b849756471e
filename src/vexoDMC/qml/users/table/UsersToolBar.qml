import QtQuick 2.15
import "../../components"
import "../../components/buttons"
import "../../components/table"

// Add, edit and delete of the users table; the product's name and version
// on the right open its web page.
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
        var sign = view.controller.proxyModel.proxyData(row, "sign")
        var dialog = globalObjects.openDialog({"title": qsTr("Delete user"), "text": qsTr("Delete selected user?"),
                                               "explanation": sign === undefined ? "" : String(sign),
                                               "type": VexoDialog.Question,
                                               "buttons": VexoDialogButtonBox.Yes | VexoDialogButtonBox.No})
        if (dialog) {
            dialog.window.objectName = "deleteUserDialog"
            dialog.dialogButtonsBox.yesPressed.connect(function() { view.deleteRecord(id) })
        }
        return dialog
    }

    VexoButton {
        objectName: "addUserButton"
        baseWidth: 110; height: 44
        text: qsTr("Add")
        onClicked: toolBar.vexoTableView.addAction()
    }
    VexoButton {
        objectName: "editUserButton"
        baseWidth: 110; height: 44
        text: qsTr("Edit")
        enabled: toolBar.hasCurrent
        onClicked: toolBar.vexoTableView.editAction()
    }
    VexoButton {
        objectName: "deleteUserButton"
        baseWidth: 110; height: 44
        text: qsTr("Delete")
        enabled: toolBar.hasCurrent
        onClicked: toolBar.askDelete()
    }

    rightArea.data: [
        Text {
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: 8
            text: vexoMainApplicationWindow.appName + " " + vexoMainApplicationWindow.appStringVer
            font.pixelSize: 16
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: DESKTOP_UTILS.openUrl(vexoMainApplicationWindow.webSiteUrl)
            }
        }
    ]
}
