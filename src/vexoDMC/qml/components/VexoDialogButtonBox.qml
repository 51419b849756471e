import QtQuick 2.15
import "buttons"

// A row of standard dialog buttons, one per value in `buttons`, in the
// order of the values; each press emits its own signal, then `pressed`.
Row {
    id: box

    enum StandardButton {
        Ok = 1,
        Open = 2,
        Save = 4,
        Discard = 8,
        Apply = 16,
        Reset = 32,
        RestoreDefaults = 64,
        Help = 128,
        SaveAll = 256,
        Yes = 512,
        YesToAll = 1024,
        No = 2048,
        NoToAll = 4096,
        Retry = 8192,
        Abort = 16384,
        Ignore = 32768,
        Cancel = 65536,
        Close = 131072
    }

    property int buttons: VexoDialogButtonBox.Ok | VexoDialogButtonBox.Cancel

    signal okPressed()
    signal openPressed()
    signal savePressed()
    signal discardPressed()
    signal applyPressed()
    signal resetPressed()
    signal restoreDefaultsPressed()
    signal helpPressed()
    signal saveAllPressed()
    signal yesPressed()
    signal yesToAllPressed()
    signal noPressed()
    signal noToAllPressed()
    signal retryPressed()
    signal abortPressed()
    signal ignorePressed()
    signal cancelPressed()
    signal closePressed()
    signal pressed(int button)

    spacing: 5

    readonly property var table: [
        {"value": 1, "label": qsTr("OK"), "signal": "okPressed"},
        {"value": 2, "label": qsTr("Open"), "signal": "openPressed"},
        {"value": 4, "label": qsTr("Save"), "signal": "savePressed"},
        {"value": 8, "label": qsTr("Discard"), "signal": "discardPressed"},
        {"value": 16, "label": qsTr("Apply"), "signal": "applyPressed"},
        {"value": 32, "label": qsTr("Reset"), "signal": "resetPressed"},
        {"value": 64, "label": qsTr("Restore Defaults"), "signal": "restoreDefaultsPressed"},
        {"value": 128, "label": qsTr("Help"), "signal": "helpPressed"},
        {"value": 256, "label": qsTr("SaveAll"), "signal": "saveAllPressed"},
        {"value": 512, "label": qsTr("Yes"), "signal": "yesPressed"},
        {"value": 1024, "label": qsTr("YesToAll"), "signal": "yesToAllPressed"},
        {"value": 2048, "label": qsTr("No"), "signal": "noPressed"},
        {"value": 4096, "label": qsTr("NoToAll"), "signal": "noToAllPressed"},
        {"value": 8192, "label": qsTr("Retry"), "signal": "retryPressed"},
        {"value": 16384, "label": qsTr("Abort"), "signal": "abortPressed"},
        {"value": 32768, "label": qsTr("Ignore"), "signal": "ignorePressed"},
        {"value": 65536, "label": qsTr("Cancel"), "signal": "cancelPressed"},
        {"value": 131072, "label": qsTr("Close"), "signal": "closePressed"}
    ]
    readonly property var shown: table.filter(function (entry) { return (box.buttons & entry.value) !== 0 })
    readonly property var labels: shown.map(function (entry) { return entry.label })

    function press(value) {
        for (var i = 0; i < table.length; ++i) {
            if (table[i].value === value) {
                box[table[i].signal]()
                box.pressed(value)
                return
            }
        }
    }

    Repeater {
        model: box.shown
        VexoButton {
            objectName: "dialogButton" + modelData.value
            text: modelData.label
            onClicked: box.press(modelData.value)
        }
    }
}
