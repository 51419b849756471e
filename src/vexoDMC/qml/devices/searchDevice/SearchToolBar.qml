import QtQuick 2.15
import "../../components/buttons"
import "../../components/table"

// The search window's tool bar: Search, Save (once the search has ended or
// stopped), Stop (while searching); the generic select button in "SELECT".
VexoTableToolBar {
    id: toolBar

    property var searchTable: null

    VexoButton {
        objectName: "searchStartButton"
        text: qsTr("Search")
        baseWidth: 100; height: 48
        visible: toolBar.searchTable.state !== "SELECT" && !toolBar.searchTable.onlyUsb
        enabled: toolBar.searchTable.actionState !== "SEARCHING" && toolBar.searchTable.actionState !== "STOPPING"
        onClicked: toolBar.searchTable.searchAction()
    }
    VexoButton {
        objectName: "searchSaveButton"
        text: qsTr("Save")
        baseWidth: 100; height: 48
        visible: toolBar.searchTable.state !== "SELECT"
        enabled: toolBar.searchTable.actionState === "SEARCHED" || toolBar.searchTable.actionState === "STOPED"
        onClicked: toolBar.searchTable.saveAction()
    }
    VexoButton {
        objectName: "searchStopButton"
        text: qsTr("Stop")
        baseWidth: 100; height: 48
        visible: toolBar.searchTable.state !== "SELECT" && !toolBar.searchTable.onlyUsb
        enabled: toolBar.searchTable.actionState === "SEARCHING"
        onClicked: toolBar.searchTable.stopAction()
    }

    rightArea.data: [
        ButtonExit {
            objectName: "searchExitButton"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: toolBar.searchTable.closeWindow()
        }
    ]
}
