import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../components/buttons"
import "../../components/table"

// The device table's tool bar: search, add, edit, delete, the device
// passwords and the synchronisation with the media server; on the right the
// product's name and version, a link to its web page. In the table's
// "SELECT" state it also shows the select button.
VexoTableToolBar {
    id: toolBar

    property var deviceTable: null
    property alias syncButton: syncButton

    VexoButton {
        objectName: "deviceSearchButton"
        text: qsTr("Search")
        baseWidth: 100; height: 48
        onClicked: toolBar.deviceTable.openSearch()
    }
    VexoButton {
        objectName: "deviceAddButton"
        text: qsTr("Add")
        baseWidth: 100; height: 48
        onClicked: toolBar.deviceTable.tableView.addAction()
    }
    VexoButton {
        objectName: "deviceEditButton"
        text: qsTr("Edit")
        baseWidth: 100; height: 48
        enabled: toolBar.deviceTable.hasCurrent
        onClicked: toolBar.deviceTable.tableView.editAction()
    }
    VexoButton {
        objectName: "deviceDeleteButton"
        text: qsTr("Delete")
        baseWidth: 100; height: 48
        enabled: toolBar.deviceTable.hasCurrent
        onClicked: toolBar.deviceTable.askDelete()
    }
    VexoButton {
        objectName: "devicePasswordsButton"
        text: qsTr("Passwords")
        baseWidth: 130; height: 48
        onClicked: toolBar.deviceTable.openPasswords()
    }
    VexoButton {
        id: syncButton
        objectName: "deviceSyncButton"
        text: qsTr("Sync")
        baseWidth: 100; height: 48
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Sync data with remote computer")
        onClicked: toolBar.deviceTable.sync()
    }

    Text {
        parent: toolBar.rightArea
        objectName: "productLink"
        // It gives way to the buttons where the window is too narrow for
        // both (the selection window).
        visible: toolBar.buttonsWidth + implicitWidth + 12 <= toolBar.width
        height: toolBar.height
        verticalAlignment: Text.AlignVCenter
        rightPadding: 12
        text: vexoMainApplicationWindow.appName + " " + vexoMainApplicationWindow.appStringVer
        font.pixelSize: 16
        font.underline: linkArea.containsMouse
        color: appStyle.frameBorderColor
        MouseArea {
            id: linkArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: Qt.openUrlExternally(vexoMainApplicationWindow.webSiteUrl)
        }
    }
}
