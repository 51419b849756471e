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
        deviceField.text = eventTable.filterRowID ? String(eventTable.filterRowID) : "0"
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

    function close() {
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
            eventTable.filterRowID = Number(deviceField.text) > 0 ? Number(deviceField.text) : ""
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
            VexoTextField { id: deviceField; objectName: "deviceField"; Layout.fillWidth: true; text: "0" }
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
            VexoButton { objectName: "filterApply"; text: qsTr("Apply"); width: 100; height: 36; onClicked: editor.apply() }
            VexoButton {
                objectName: "filterReset"
                text: qsTr("Reset")
                width: 100
                height: 36
                onClicked: {
                    if (editor.eventTable)
                        editor.eventTable.reset()
                    editor.close()
                }
            }
            VexoButton { objectName: "filterCancel"; text: qsTr("Cancel"); width: 100; height: 36; onClicked: editor.close() }
        }
    }
}
