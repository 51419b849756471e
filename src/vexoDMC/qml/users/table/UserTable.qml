import QtQuick 2.15
import VEXO 1.0
import "../../components"
import "../../components/table"

// The media server's users (one list shared by every users screen), opened
// from the menu in a window of its own. The server serves users only to the
// administrator: anyone else is told so in place of the table.
VexoTable {
    id: userTable
    objectName: "userTable"

    property var url
    property var initProperties
    // Set once the server refused the list to this user.
    property bool refused: false
    property alias controller: userController
    property alias tableView: view

    title: qsTr("Users")
    initSize: Qt.size(800, 500)

    UserController {
        id: userController
        useTrGetList: true
        ignoreSrUpdated: false
        ignoreSrInserted: false
    }

    Component.onCompleted: userController.trGetList({})

    Connections {
        target: userController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== userController.objectNumber)
                return
            userTable.refused = answer.RES !== true && answer.ERRCODE === 4000
            // The list is shared: the table view leaves it to its owner.
            if (answer.RES === true && answer.entries)
                for (var i = 0; i < answer.entries.length; ++i)
                    userController.originalModel.addRow(answer.entries[i])
        }
    }

    toolBar: UsersToolBar {
        vexoTable: userTable
        vexoTableView: view
        enabled: !userTable.refused
    }

    VexoTableContainer {
        anchors.fill: parent
        isWindow: userTable.isWindow
        tables: [inner]
        visible: !userTable.refused
        VexoInnerTable {
            id: inner
            anchors.fill: parent
            tableView: view
        }
    }

    VexoTableView {
        id: view
        objectName: "userTableView"
        controller: userController
        table: inner
        trackCurrentId: true
        editorUrl: "qrc:/qml/users/userEditor/UserEditor.qml"
        VexoTableViewColumnId {}
        VexoTableViewColumn { role: "sign"; title: qsTr("Login"); width: 250 }
        VexoTableViewColumn { role: "firstName"; title: qsTr("User name"); width: 250 }
        VexoTableViewColumn { role: "lastName"; title: qsTr("User surname"); width: 250 }
        VexoTableViewColumn {
            role: "blocked"
            title: qsTr("User blocked")
            width: 250
            delegate: Text {
                readonly property bool yes: styleData.value === true || String(styleData.value) === "true"
                                            || Number(styleData.value) === 1
                text: yes ? qsTr("Yes") : qsTr("No")
                verticalAlignment: Text.AlignVCenter
                leftPadding: 5
                color: styleData.selected ? "white" : "black"
            }
        }
        // The users list is shared: a removal answered to any users screen
        // takes the row from all of them.
        Connections {
            target: userController
            function onSaRemove(answer) {
                var values = view.removedValues(answer)
                if (answer.RES === true && values && values.id !== undefined)
                    userController.originalModel.delRow(String(values.id))
            }
        }
    }

    Text {
        objectName: "usersRefusedText"
        anchors.centerIn: parent
        visible: userTable.refused
        text: qsTr("Only the administrator manages users.")
        font.pixelSize: 20
    }
}
