import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Dialogs 1.3
import "buttons"
import "text"

// Loads the photo of a known person for a device: a name, a photo chosen
// from a file, and "Load", which sends both to the image controller.
Item {
    id: loader

    // The form around it (its `id` and `getMapParamsBase`) and the image
    // controller item.
    property var form: null
    property var imageController: null
    property string photoPath
    property alias personName: nameEdit.editText

    implicitWidth: 520
    implicitHeight: 230

    function fileToPath(url) {
        var text = String(url)
        return text.indexOf("file://") === 0 ? decodeURIComponent(text.substring(7)) : text
    }

    // The file the dialog hands over, as its URL.
    function choosePhoto(url) {
        photoPath = fileToPath(url)
    }

    function load() {
        if (!imageController || !form || photoPath === "" || personName === "")
            return
        var params = form.getMapParamsBase()
        if (!params.values)
            params.values = {}
        params.values.base64 = DESKTOP_UTILS.imageToBase64(photoPath)
        params.values.name = personName
        params.values.device_id = form.id
        imageController.trCreate(params)
        photoPath = ""
        personName = ""
    }

    RowLayout {
        anchors.fill: parent
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 8
            LabelEdit {
                id: nameEdit
                Layout.fillWidth: true
                labelText: qsTr("Person name")
                labelWidth: 120
            }
            RowLayout {
                spacing: 8
                VexoLabel {
                    text: qsTr("Select a photo")
                    Layout.preferredWidth: 120
                }
                VexoButton {
                    objectName: "selectPhotoButton"
                    text: qsTr("Select")
                    onClicked: fileDialog.open()
                }
            }
            VexoButton {
                objectName: "loadPhotoButton"
                text: qsTr("Load")
                enabled: loader.photoPath !== "" && loader.personName !== ""
                onClicked: loader.load()
            }
        }
        Rectangle {
            Layout.preferredWidth: Math.min(loader.height, 200)
            Layout.preferredHeight: Layout.preferredWidth
            border.color: appStyle.frameBorderColor
            border.width: 1
            color: "white"
            Image {
                objectName: "preview"
                anchors.fill: parent
                anchors.margins: 2
                fillMode: Image.PreserveAspectFit
                source: loader.photoPath !== "" ? "file://" + loader.photoPath : ""
            }
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "photoFileDialog"
        title: qsTr("Please select a photo")
        nameFilters: [qsTr("Image files (*.jpg *.png)")]
        selectMultiple: false
        onAccepted: loader.choosePhoto(fileUrl)
    }
}
