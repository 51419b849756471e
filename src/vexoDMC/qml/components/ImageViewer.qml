import QtQuick 2.15
import QtQuick.Controls 2.15

// The photos of known persons of a device in a row that scrolls sideways;
// a tap on a photo removes it.
Item {
    id: viewer

    property var form: null
    property var imageController: null
    property var photos: []

    implicitHeight: 100 + 24 + 12

    Component.onCompleted: if (imageController) imageController.trGetList({})

    function removePhoto(photo) {
        imageController.trRemove({"values": {"id": photo.id, "device_id": form ? form.id : 0,
                                             "base64": photo.base64, "name": photo.name}})
    }

    Connections {
        target: viewer.imageController
        ignoreUnknownSignals: true
        function onSaGetList(answer) {
            viewer.photos = answer.entries ? answer.entries : []
        }
        function onSaCreate(answer) {
            if (answer.entry)
                viewer.photos = [answer.entry].concat(viewer.photos)
        }
        // The removed photo is named by the request, which the answer
        // carries under "requestParams".
        function onSaRemove(answer) {
            var values = answer.values ? answer.values : (answer.requestParams ? answer.requestParams.values : null)
            if (answer.RES !== true || !values)
                return
            viewer.photos = viewer.photos.filter(function (photo) {
                return String(photo.id) !== String(values.id)
            })
        }
    }

    ListView {
        id: list
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        model: viewer.photos
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOn }
        delegate: Column {
            spacing: 2
            Item {
                objectName: "photo" + index
                width: photo.paintedWidth > 0 ? photo.paintedWidth : 100
                height: 100
                Image {
                    id: photo
                    height: 100
                    fillMode: Image.PreserveAspectFit
                    source: "data:image/jpeg;base64," + modelData.base64
                }
                Text {
                    anchors.centerIn: parent
                    visible: photoArea.containsMouse
                    text: "\u2716"
                    color: "red"
                    font.pixelSize: 40
                }
                MouseArea {
                    id: photoArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: viewer.removePhoto(modelData)
                }
            }
            Text {
                text: modelData.name
                font.pixelSize: 14
            }
        }
    }
}
