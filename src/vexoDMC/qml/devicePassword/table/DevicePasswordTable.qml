import QtQuick 2.15
import VEXO 1.0
import "../../components"
import "../../components/table"
import "../../components/text"

// The camera logins that a device search tries, with its own list. The
// media server answers every password masked; none is shown in clear.
VexoTable {
    id: passwordTable
    objectName: "devicePasswordTable"

    property alias controller: passwordController
    property alias tableView: view

    title: qsTr("Device passwords")
    initSize: Qt.size(750, 500)

    DevicePasswordController {
        id: passwordController
        useTrGetList: true
        ignoreSrUpdated: false
        ignoreSrInserted: false
    }

    Component.onCompleted: passwordController.trGetList()

    // A refused list is said in words in place of the empty table.
    Connections {
        target: passwordController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== String(passwordController.objectNumber))
                return
            if (answer.RES === true)
                listRefusal.clear()
            else
                listRefusal.show(answer)
        }
    }

    toolBar: DevicePasswordToolBar {
        vexoTable: passwordTable
        vexoTableView: view
    }

    VexoTableContainer {
        anchors.fill: parent
        isWindow: passwordTable.isWindow
        tables: [inner]
        VexoInnerTable {
            id: inner
            anchors.fill: parent
            tableView: view
        }
    }

    RefusalText {
        id: listRefusal
        objectName: "devicePasswordRefusalText"
        anchors.centerIn: parent
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 20
        codeTexts: ({4000: qsTr("Only the administrator manages camera logins.")})
    }

    VexoTableView {
        id: view
        objectName: "devicePasswordTableView"
        controller: passwordController
        table: inner
        trackCurrentId: true
        editorUrl: "qrc:/qml/devicePassword/editor/DevicePasswordEditor.qml"
        function updateProperties(properties) {
            properties.initModality = Qt.ApplicationModal
            return properties
        }
        VexoTableViewColumnId {}
        VexoTableViewColumn { role: "login"; title: qsTr("Login"); width: 250 }
        VexoTableViewColumn {
            role: "password"
            title: qsTr("Password")
            width: 400
            // Whatever the server sent, a password shows as dots.
            delegate: Text {
                text: styleData.value !== undefined && String(styleData.value) !== "" ? "\u2022\u2022\u2022\u2022\u2022\u2022" : ""
                verticalAlignment: Text.AlignVCenter
                leftPadding: 5
                color: styleData.selected ? "white" : "black"
            }
        }
    }
}
