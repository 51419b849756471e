import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as Controls2
import QtTest 1.2
import VexoTest 1.0
import "qrc:/qml/components"
import "qrc:/qml/components/buttons"
import "qrc:/qml/components/calendar"
import "qrc:/qml/components/dragAndDrop"
import "qrc:/qml/components/menuBar"
import "qrc:/qml/components/tabBar"
import "qrc:/qml/components/table"
import "qrc:/qml/components/text"
import "qrc:/qml/components/toolBar"
import "support"

// Every component of the library loads, and a gallery page of them is
// grabbed to <build>/tests/screenshots/components_gallery.png for a look.
ClientStandIn {
    id: root
    width: 1280
    height: 820

    readonly property var componentFiles: [
        "DragArea", "ImageLoader", "ImageViewer", "LabelComboBox", "ListSelector", "ResizeFrame",
        "SelfDestroyingTimer", "TextTimer", "TimePicker", "VexoComboBox", "VexoCheckBox", "VexoDialog",
        "VexoDialogButtonBox", "VexoEditor", "VexoForm", "VexoFrame", "VexoFrameWindow", "VexoGroupBox",
        "VexoImage", "VexoLabeledSlider", "VexoMediaPlayer", "VexoScrollViewBase", "VexoShortcut",
        "VexoSlider", "VexoStackLayout", "VexoSubjectBox", "VexoTable",
        "buttons/ButtonExit", "buttons/ButtonHelp", "buttons/VexoButton", "buttons/WindowButtons",
        "calendar/DayDelegate", "calendar/DayOfWeekDelegate", "calendar/NavigationBar", "calendar/VexoCalendar",
        "dragAndDrop/VexoDrag", "dragAndDrop/VexoDragContainer", "dragAndDrop/VexoDrop",
        "menuBar/VexoMenu", "menuBar/VexoMenuBar", "menuBar/VexoMenuBarItem", "menuBar/VexoMenuItem",
        "menuBar/VexoMenuSeparator", "menuBar/VexoTitleBar", "styles/HeaderTableStyle",
        "tabBar/VexoTabBar", "tabBar/VexoTabButton",
        "table/VexoInnerTable", "table/VexoTableContainer", "table/VexoTableToolBar", "table/VexoTableView",
        "table/VexoTableViewColumn", "table/VexoTableViewColumnCheckBox", "table/VexoTableViewColumnDelegate",
        "table/VexoTableViewColumnFuzzyTime", "table/VexoTableViewColumnId", "table/VexoTableViewColumnYesNo",
        "table/VexoTableViewColumDeviceType", "table/VexoTableViewSearchDeviceStateDelegate",
        "text/LabelEdit", "text/VexoLabel", "text/VexoText", "text/VexoTextField",
        "toolBar/VexoToolBar", "toolBar/VexoToolButton"
    ]

    Rectangle {
        id: page
        anchors.fill: parent
        color: appStyle.backgroundColor

        VexoTitleBar {
            id: titleBar
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            title: "Component gallery"
            icon.visible: true
            window: root.Window.window
        }

        VexoTabBar {
            id: tabs
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            compact: true
            VexoTabButton { text: "Desktop"; iconSource: "qrc:/img/dragAndDrop/drop.png" }
            VexoTabButton { text: "Devices"; iconSource: "qrc:/img/calendar/calendar.png" }
            VexoTabButton { text: "Archive"; enabled: false }
        }

        VexoToolBar {
            id: toolBar
            anchors.top: tabs.bottom
            anchors.left: parent.left
            width: 600
            VexoToolButton { source: "qrc:/img/buttons/camera-select2.png" }
            VexoToolButton { source: "qrc:/img/calendar/calendar.png"; checked: true }
            VexoToolButton { source: "qrc:/img/dialog/info.png" }
        }

        ColumnLayout {
            id: widgets
            anchors.top: toolBar.bottom
            anchors.left: parent.left
            anchors.margins: 10
            width: 420
            spacing: 8
            RowLayout {
                spacing: 8
                VexoButton { text: "Button" }
                VexoButton { text: "Checked"; checkable: true; checked: true }
                VexoButton { text: "Disabled"; enabled: false }
            }
            LabelEdit { labelText: "Name"; editText: "Front door"; Layout.fillWidth: true }
            LabelEdit { labelText: "Password"; editText: "secret"; passwordMode: true; Layout.fillWidth: true }
            LabelComboBox {
                labelText: "Connect"
                model: ["Local", "Remote/network", "By IP address"]
                Layout.fillWidth: true
            }
            VexoSubjectBox { labelText: "Camera"; text: "Camera 1"; Layout.fillWidth: true }
            RowLayout {
                VexoCheckBox { text: "Record" }
                VexoCheckBox { text: "Sound"; checked: false }
            }
            VexoLabeledSlider { label_text: "Sensitivity"; value: 60; Layout.fillWidth: true }
            RowLayout {
                spacing: 12
                TimePicker { originHours: 9; originMinutes: 5 }
                TextTimer { Component.onCompleted: start(3725) }
                VexoLabel { text: "Label" }
                VexoText { text: "Text" }
            }
            VexoCalendar { selectedDate: new Date(2026, 11, 12); Layout.preferredWidth: 410 }
            VexoGroupBox {
                title: "Motion"
                checked: true
                Layout.fillWidth: true
                VexoText { text: "Detection area" }
            }
            VexoDialogButtonBox { buttons: VexoDialogButtonBox.Yes | VexoDialogButtonBox.No }
        }

        ColumnLayout {
            anchors.top: toolBar.bottom
            anchors.left: widgets.right
            anchors.right: parent.right
            anchors.margins: 10
            spacing: 8

            TableControllerStandIn { id: controller }
            VexoInnerTable {
                id: inner
                Layout.fillWidth: true
                Layout.preferredHeight: 250
                tableView: VexoTableView {
                    controller: controller
                    VexoTableViewColumnId {}
                    VexoTableViewColumn { role: "name"; width: 220 }
                    VexoTableViewColumn { role: "Zone"; width: 150 }
                    VexoTableViewColumnYesNo { role: "enabled"; title: "Enabled"; width: 100 }
                }
            }

            ListSelector {
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                left_title: "Cameras"
                right_title: "On the desktop"
                model_left: [{"name": "Gate"}, {"name": "Yard"}, {"name": "Garage"}]
                model_right: [{"name": "Front door"}]
            }

            RowLayout {
                spacing: 10
                VexoDragContainer {
                    id: swapContainer
                    width: 240
                    height: 150
                    swappable: true
                }
                VexoDragContainer {
                    id: refuseContainer
                    width: 240
                    height: 150
                }
                VexoDragContainer {
                    width: 240
                    height: 150
                }
            }
        }
    }

    TestCase {
        name: "Gallery"
        when: windowShown

        function test_everyComponentLoads_data() {
            return componentFiles.map(function (file) { return {"tag": file, "file": file} })
        }

        function test_everyComponentLoads(data) {
            var component = Qt.createComponent("qrc:/qml/components/" + data.file + ".qml")
            compare(component.status, Component.Ready, component.errorString())
        }

        function test_galleryScreenshot() {
            var c = controller
            c.saGetList({"RES": true, "_receiver": c.objectNumber, "entries": [
                {"id": 1, "name": "Front door", "Zone": "Street", "enabled": true, "dtUpdate": 1},
                {"id": 2, "name": "Yard", "Zone": "Back", "enabled": false, "dtUpdate": 2},
                {"id": 3, "name": "Garage", "Zone": "Back", "enabled": true, "dtUpdate": 3}]})
            c.originalModel.dataAtLeastLoaded = true
            swapContainer.state = "SWAP"
            refuseContainer.state = "PROHIBITED"
            waitForRendering(page)
            var image = grabImage(page)
            verify(image.width === page.width && image.height === page.height)
            // Theme colour in the title bar, a selected row in the table.
            verify(Qt.colorEqual(image.pixel(5, 5), "#1976D2"))
            image.save(SCREENSHOT_DIR + "/components_gallery.png")
        }
    }
}
