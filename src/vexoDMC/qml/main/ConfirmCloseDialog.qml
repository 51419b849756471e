import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The question asked before the client ends on a direct connection: whether
// the media server should stop too.
Window {
    id: dialog
    objectName: "confirmCloseDialog"
    title: qsTr("Confirm close")
    width: 460
    height: 200
    modality: Qt.ApplicationModal
    flags: Qt.Dialog

    signal accepted(bool stopServer)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        Label {
            Layout.fillWidth: true
            font.bold: true
            wrapMode: Text.WordWrap
            text: qsTr("You are now exiting the video surveillance client")
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: qsTr("If you set the video server running, video surveillance recording will continue")
        }
        CheckBox {
            id: stopServerBox
            objectName: "stopServerCheckBox"
            text: qsTr("Stop also the video surveillance server?")
            checked: true
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "confirmCloseOk"
                text: qsTr("OK")
                onClicked: {
                    dialog.close()
                    dialog.accepted(stopServerBox.checked)
                    dialog.destroy()
                }
            }
            Button {
                objectName: "confirmCloseCancel"
                text: qsTr("Cancel")
                onClicked: {
                    dialog.close()
                    dialog.destroy()
                }
            }
        }
    }
}
