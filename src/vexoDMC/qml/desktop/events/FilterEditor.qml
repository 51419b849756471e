import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../../components"
import "../../components/calendar"
import "../../components/text"
import "../../components/buttons"

// The events table's filter: a day, a time span in it, a device and a text
// in the detections. Apply hands them to the table and asks again; Reset
// gives the table today without filters.
VexoFrame {
    id: editor
    objectName: "eventsFilterEditor"

    property var eventTable: null
    // The chosen device's id (0: all devices) and the open device table.
    property var deviceId: 0
    property var deviceChooser: null

    isWindow: true
    isTitleBar: true
    resizable: false
    title: qsTr("Events filter")
    initSize: Qt.size(420, 365)
    width: 420
    height: 365
    background: appStyle.backgroundColor

    Component.onCompleted: {
        titleBar.buttons = titleBar.windowButtons.closeButton
        titleBar.windowButtons.closePressed.connect(editor.close)
        if (window) {
            window.objectName = "eventsFilterEditor"
            window.title = editor.title
            if (parent !== window.contentArea) {
                parent = window.contentArea
                anchors.fill = window.contentArea
            }
        }
        if (!eventTable)
            return
        textField.text = eventTable.filterText ? eventTable.filterText : ""
        chooseDevice(eventTable.filterRowID)
        var range = eventTable.dateRange
        if (range && range.dtInsertStart !== undefined) {
            var start = new Date(range.dtInsertStart)
            var end = new Date(range.dtInsertEnd)
            calendar.selectedDate = start
            fromPicker.originHours = start.getHours()
            fromPicker.originMinutes = start.getMinutes()
            toPicker.originHours = end.getHours()
            toPicker.originMinutes = end.getMinutes()
        }
        fromPicker.forceActiveFocus()
    }

    // The device table in its selection state, as a window of its own; the
    // chosen row's id becomes the filter's device.
    function openDevices() {
        if (deviceChooser && deviceChooser.window) {
            deviceChooser.window.raise()
            deviceChooser.window.requestActivate()
            return deviceChooser
        }
        var table = vexoMainApplicationWindow.createObjInMainContext(
                    "qrc:/qml/devices/table/DeviceTable.qml",
                    {"isWindow": true, "isTitleBar": true, "isControlButtons": true, "title": qsTr("Devices"),
                     "initSize": Qt.size(800, 600), "state": "SELECT"})
        if (table)
            table.select.connect(function(record) { editor.chooseDevice(record ? record.id : 0) })
        deviceChooser = table
        return table
    }

    function chooseDevice(id) {
        deviceId = id !== undefined && id !== null && Number(id) > 0 ? Number(id) : 0
    }

    // The chosen device's name from the shared device list.
    function deviceName(id) {
        if (!(id > 0))
            return ""
        var list = globalObjects.deviceController ? globalObjects.deviceController.originalModel : null
        var name = list ? list.originalData("id", String(id), "deviceName") : undefined
        return name === undefined || name === null || String(name) === "" ? "#" + id : String(name)
    }

    function close() {
        if (deviceChooser && deviceChooser.window)
            deviceChooser.window.close()
        deviceChooser = null
        if (window)
            window.close()
        else
            editor.destroy()
    }

    function apply() {
        try {
            var day = calendar.selectedDate
            var start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), fromPicker.hours,
                                 fromPicker.minutes, 0, 0)
            var end = new Date(day.getFullYear(), day.getMonth(), day.getDate(), toPicker.hours,
                               toPicker.minutes, 59, 999)
            eventTable.dateRange = {"dtInsertStart": start.getTime(), "dtInsertEnd": end.getTime()}
            eventTable.filterText = textField.text
            eventTable.filterRowID = deviceId > 0 ? deviceId : ""
            eventTable.makeRequest()
        } catch (error) {
            console.error("FilterEditor.apply: " + error)
        }
        close()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        VexoCalendar { id: calendar; Layout.fillWidth: true; Layout.preferredHeight: 40 }
        Text { text: qsTr("Select time"); font.pixelSize: 18 }
        RowLayout {
            spacing: 6
            Text { text: qsTr("From") + ":" }
            TimePicker { id: fromPicker; objectName: "fromPicker"; KeyNavigation.tab: toPicker }
            Text { text: qsTr("To") + ":" }
            TimePicker { id: toPicker; objectName: "toPicker"; originHours: 23; originMinutes: 59 }
        }
        RowLayout {
            Text { text: qsTr("Select device") }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 30
                color: "white"
                border.color: appStyle.lightness(appStyle.backgroundColor, 0.7)
                VexoText {
                    objectName: "filterDeviceText"
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    text: editor.deviceId > 0 ? editor.deviceName(editor.deviceId) : qsTr("All devices")
                    color: editor.deviceId > 0 ? "black" : "grey"
                    // A long name takes a smaller font before it is cut.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 9
                    elide: Text.ElideRight
                }
            }
            VexoButton {
                objectName: "filterDeviceButton"
                baseWidth: 40
                Layout.preferredHeight: 30
                text: "..."
                onClicked: editor.openDevices()
            }
            VexoButton {
                objectName: "filterDeviceClear"
                baseWidth: 40
                Layout.preferredHeight: 30
                text: "\u00D7"
                enabled: editor.deviceId > 0
                onClicked: editor.chooseDevice(0)
            }
        }
        VexoTextField {
            id: textField
            objectName: "filterTextField"
            Layout.fillWidth: true
            placeholderText: qsTr("Enter text to filter eventes...")
            KeyNavigation.tab: fromPicker
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            VexoButton { objectName: "filterApply"; text: qsTr("Apply"); baseWidth: 100; height: 36; onClicked: editor.apply() }
            VexoButton {
                objectName: "filterReset"
                text: qsTr("Reset")
                baseWidth: 100
                height: 36
                onClicked: {
                    if (editor.eventTable)
                        editor.eventTable.reset()
                    editor.close()
                }
            }
            VexoButton { objectName: "filterCancel"; text: qsTr("Cancel"); baseWidth: 100; height: 36; onClicked: editor.close() }
        }
    }
}
