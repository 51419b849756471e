import QtQuick 2.15
import VEXO 1.0
import "../../components"
import "../../components/buttons"

// The editor of one user in a window of its own: OK and Cancel at the top
// right, the form below, its own users controller item.
VexoEditor {
    id: editor
    objectName: "userEditor"

    property alias okButton: okButton

    title: qsTr("User settings")
    isTitleBar: true
    isControlButtons: true
    titleAlignment: Qt.AlignLeft
    initSize: Qt.size(650, 400)
    minimumSize: Qt.size(650, 100)
    background: appStyle.backgroundColor

    UserController { id: userController }

    Component.onCompleted: {
        titleBar.icon.visible = true
        editor.form = essentialsForm
    }

    toolBar: Rectangle {
        height: 56
        color: appStyle.backgroundColor
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.rightMargin: 6
            spacing: 6
            VexoButton {
                id: okButton
                objectName: "userEditorOk"
                baseWidth: 110; height: 44
                text: qsTr("OK")
                onClicked: essentialsForm.runAction()
            }
            VexoButton {
                objectName: "userEditorCancel"
                baseWidth: 110; height: 44
                text: qsTr("Cancel")
                onClicked: essentialsForm.closeEditorWindow()
            }
        }
    }

    UserEssentialsForm {
        id: essentialsForm
        anchors.fill: parent
        controller: userController
    }
}
