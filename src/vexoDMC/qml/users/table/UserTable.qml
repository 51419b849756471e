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
    // Room for the tool bar's buttons and the product's name.
    minimumSize: Qt.size(600, 300)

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
        // The four text columns share what the id column leaves of the
        // table's width, 250 each at the most and never narrower than their
        // titles: the window shows every title whole as it opens, and only a
        // window made narrower than the titles scrolls sideways. (Set, not
        // bound: a column widens itself to a longer title by assignment.)
        readonly property real textColumnWidth: viewport
                                                ? Math.min(250, Math.floor((viewport.width - idColumn.width) / 4))
                                                : 250
        function shareWidth() {
            for (var i = 0; i < columnCount; ++i) {
                var column = getColumn(i)
                if (column !== idColumn)
                    column.width = Math.max(column.titleWidth, textColumnWidth)
            }
        }
        onTextColumnWidthChanged: shareWidth()
        Component.onCompleted: shareWidth()
        VexoTableViewColumnId { id: idColumn }
        VexoTableViewColumn {
            role: "sign"; title: qsTr("Login"); width: 250; onTitleWidthChanged: view.shareWidth()
        }
        VexoTableViewColumn {
            role: "firstName"; title: qsTr("User name"); width: 250; onTitleWidthChanged: view.shareWidth()
            textOf: globalObjects.utils.personName
        }
        VexoTableViewColumn {
            role: "lastName"; title: qsTr("User surname"); width: 250; onTitleWidthChanged: view.shareWidth()
            textOf: globalObjects.utils.personName
        }
        VexoTableViewColumn {
            role: "blocked"
            title: qsTr("User blocked")
            width: 250
            onTitleWidthChanged: view.shareWidth()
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
