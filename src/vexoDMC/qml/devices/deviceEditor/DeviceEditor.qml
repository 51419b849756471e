import QtQuick 2.15

// The camera editor's window, opened by the device table and by the tiles.
DeviceEditorBase {
    id: deviceEditor
    objectName: "deviceEditor"

    property var url
    property var initProperties

    title: qsTr("Camera settings")
    isTitleBar: true
    initSize: Qt.size(890, 790)
    minimumSize: Qt.size(650, 100)
    background: appStyle.backgroundColor

    Component.onCompleted: {
        titleBar.windowButtons.closePressed.connect(deviceEditor.cancel)
        if (window) {
            window.objectName = "deviceEditor"
            window.title = deviceEditor.title
            if (parent !== window.contentArea) {
                parent = window.contentArea
                anchors.fill = window.contentArea
            }
        }
    }
}
