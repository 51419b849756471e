import QtQuick 2.15
import QtQuick.Layouts 1.15
import VEXO 1.0
import "../../components"
import "../../components/buttons"

// The camera editor: the "Device" and "Detection" tabs over one device
// controller item of its own. OK runs the shown tab's form (and writes the
// motion region and sensitivity of an existing camera); Cancel closes the
// window and sends nothing.
VexoEditor {
    id: editor

    property int tileIndex: -1
    property var tileGrid: null
    property int currentTab: 0
    property alias deviceController: deviceController
    property alias essentialsForm: essentialsForm
    property alias detectionForm: detectionForm

    DeviceController { id: deviceController }
    DeviceTypeController { id: deviceTypeController }

    Component.onCompleted: form = essentialsForm

    function chooseTab(index) {
        if (index === 1 && editor.state !== "EDIT")
            return
        currentTab = index
        form = index === 0 ? essentialsForm : detectionForm
    }

    function ok() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return
        }
        if (editor.state === "EDIT")
            detectionForm.saveSettings()
        if (form)
            form.runAction()
    }

    // Return and Enter act as OK.
    function acceptAction() { ok() }

    function cancel() {
        if (window)
            window.close()
        else
            editor.destroy()
    }


    ColumnLayout {
        anchors.fill: parent
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            VexoButton {
                objectName: "tabDevice"
                text: qsTr("Device")
                baseWidth: 140; height: 36
                checked: editor.currentTab === 0
                onClicked: editor.chooseTab(0)
            }
            VexoButton {
                objectName: "tabDetection"
                text: qsTr("Detection")
                baseWidth: 140; height: 36
                enabled: editor.state === "EDIT"
                checked: editor.currentTab === 1
                onClicked: editor.chooseTab(1)
            }
            Item { Layout.fillWidth: true }
            VexoButton {
                objectName: "okButton"
                text: qsTr("OK")
                baseWidth: 100; height: 36
                onClicked: editor.ok()
            }
            VexoButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                baseWidth: 100; height: 36
                onClicked: editor.cancel()
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: editor.currentTab
            DeviceEssentialsForm {
                id: essentialsForm
                controller: deviceController
                deviceTypeController: deviceTypeController
                detectionForm: detectionForm
                tileGrid: editor.tileGrid
                tileIndex: editor.tileIndex
                onStateChanged: if (state === "USBCAMERA" && editor.window) editor.window.height = 650
            }
            DeviceDetectionForm {
                id: detectionForm
                controller: deviceController
            }
        }
    }
}
