import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import VEXO 1.0
import "../../components"

// The "Detection" tab of the camera editor: the six analytics switches, each
// written at once with the editor left open, and the settings of motion
// detection (region and sensitivity) and of face recognition (the persons'
// photos). The motion settings are written only by OK (`saveSettings`).
// The switches show what the server stored (its answer's row), and above
// them the server's reason for each switch it stored off because its stage
// cannot run on the server; OK closes the window only when nothing was.
VexoForm {
    id: form
    objectName: "deviceDetectionForm"

    scrollbarVertcalAlwaysOn: true

    property var pluginRow: null
    property alias pluginController: pluginController
    property alias imageController: imageController
    property alias motionPanel: motionPanel
    property alias roiCrop: roiCrop
    property alias sensitivity: sensitivity
    property alias settingsPopup: settingsPopup
    property var panels: [motionPanel, objectsPanel, plateDetectPanel, plateRecognizePanel, faceDetectPanel,
        faceRecognizePanel]
    property var asked: 0
    // The server's reasons for the switches its last answer stored off.
    property string refusedText: ""

    PluginController { id: pluginController }
    ImageController { id: imageController; useTrGetList: true }

    function initialRequest() { askSettings() }
    function setDefaultFields() {}

    function askSettings() {
        if (!form.id || Number(form.id) <= 0 || String(asked) === String(form.id))
            return
        asked = form.id
        pluginController.trInfo({"device_id": form.id})
    }

    function getMapParams() {
        var params = getMapParamsBase()
        for (var i = 0; i < panels.length; ++i)
            params.values[panels[i].flag] = panels[i].checked
        return params
    }

    function populateForm(answer) {
        var entry = answer.entry
        if (!entry || answer.FN !== "device_saInfo")
            return
        askSettings()
        for (var i = 0; i < panels.length; ++i)
            if (entry[panels[i].flag] !== undefined)
                panels[i].checked = entry[panels[i].flag] === true
    }

    function sendFlag(flag, state) {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return
        }
        var values = {"id": form.id}
        values[flag] = state
        controller.trUpdate({"values": values, "_doNotCloseWindow": true, "_switchedFlag": flag,
                             "_switchedTo": state})
    }

    // OK: all six switches; the window stays open when the server stored one
    // of them off, so that its reason shows.
    function runAction() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return undefined
        }
        var params = getMapParams()
        params._doNotCloseWindow = true
        params._closeUnlessRefused = true
        form.startBusy()
        return controller.trUpdate(params)
    }

    // The server's reason, which it gives in English, in the interface's
    // language where it is one of the known forms (a missing model file,
    // whose path stays as it is); any other reason as it is.
    function refusalText(reason) {
        var missing = /^(.+) cannot run: not found (.+)$/.exec(reason)
        if (missing) {
            switch (missing[1]) {
            case "Objects detection": return qsTr("Objects detection cannot run: not found %1").arg(missing[2])
            case "Face recognition": return qsTr("Face recognition cannot run: not found %1").arg(missing[2])
            }
        }
        var needs = /^(.+) cannot run: it needs objects detection, which cannot run: not found (.+)$/.exec(reason)
        if (needs) {
            switch (needs[1]) {
            case "License plate detection":
                return qsTr("License plate detection cannot run: it needs objects detection, which cannot run: not found %1").arg(needs[2])
            case "License plate recognition":
                return qsTr("License plate recognition cannot run: it needs objects detection, which cannot run: not found %1").arg(needs[2])
            case "Face detection":
                return qsTr("Face detection cannot run: it needs objects detection, which cannot run: not found %1").arg(needs[2])
            case "Face recognition":
                return qsTr("Face recognition cannot run: it needs objects detection, which cannot run: not found %1").arg(needs[2])
            }
        }
        return reason
    }

    // The switches as the answer's row has them, and the reasons of those
    // stored off.
    function showStored(answer) {
        var entry = answer.entry
        if (!entry || String(entry.id) !== String(form.id))
            return
        var reasons = []
        var refused = answer.analyticsRefused
        for (var i = 0; i < panels.length; ++i) {
            var flag = panels[i].flag
            if (entry[flag] !== undefined)
                panels[i].checked = entry[flag] === true
            if (refused && refused[flag] !== undefined)
                reasons.push(refusalText(String(refused[flag])))
        }
        refusedText = reasons.join("\n")
    }

    function onSaUpdate(answer) {
        showStored(answer)
        if (answer._closeUnlessRefused === true && form.refusedText === "")
            form.closeEditorWindow()
    }

    // An update the server refused as a whole: the switch clicked goes back.
    function onRefused(answer) {
        if (answer._switchedFlag === undefined)
            return
        for (var i = 0; i < panels.length; ++i)
            if (panels[i].flag === answer._switchedFlag)
                panels[i].checked = answer._switchedTo !== true
    }

    // Writes the region and sensitivity, when this device's settings row came.
    function saveSettings() {
        if (!pluginRow)
            return false
        var row = pluginRow
        row.movement_sens = Math.round(sensitivity.value)
        row.movement_roi = roiCrop.toText()
        pluginController.trUpdate({"values": row})
        return true
    }

    Connections {
        target: pluginController
        function onSaInfo(answer) {
            if (String(answer._receiver) !== String(pluginController.objectNumber) || answer.RES !== true
                    || !answer.entry)
                return
            var e = answer.entry
            form.pluginRow = {"device_id": e.device_id, "id": e.id, "rstIdOwner": e.rstIdOwner,
                              "movement_roi": e.movement_roi, "movement_sens": e.movement_sens}
            if (e.movement_sens !== undefined)
                sensitivity.value = Number(e.movement_sens)
            if (e.movement_roi !== undefined)
                roiCrop.setFromText(e.movement_roi)
        }
    }

    Text {
        objectName: "analyticsRefusedText"
        width: parent.width
        visible: text !== ""
        text: form.refusedText
        wrapMode: Text.Wrap
        color: appStyle.badColor
        font.pixelSize: 14
    }

    Flow {
        width: parent.width
        spacing: 10
        enabled: !settingsPopup.opened
        DetectorPanel {
            id: motionPanel
            objectName: "panel_isDetectMotion"
            name: qsTr("Motion detection")
            flag: "isDetectMotion"
            icon: "qrc:/img/detectors/motion.png"
            hint: qsTr("Motion detection is the process of detecting a change in the position of an object")
            hasSettings: true
            onToggled: form.sendFlag(flag, state)
            onSettingsRequested: settingsPopup.openFor(motionPanel, motionSettings)
        }
        DetectorPanel {
            id: objectsPanel
            objectName: "panel_isDetectObjects"
            name: qsTr("Objects detection")
            flag: "isDetectObjects"
            icon: "qrc:/img/detectors/object.png"
            parentPanel: motionPanel
            hint: qsTr("Objects detection of some classes (mans, buildings, cars)")
            onToggled: form.sendFlag(flag, state)
        }
        DetectorPanel {
            id: plateDetectPanel
            objectName: "panel_isDetectCarNumber"
            name: qsTr("License plate detection (Light)")
            flag: "isDetectCarNumber"
            icon: "qrc:/img/detectors/license_plate.png"
            parentPanel: objectsPanel
            hint: qsTr("Technology that uses optical character recog-nition on images to read vehicle registration plates")
            onToggled: form.sendFlag(flag, state)
        }
        DetectorPanel {
            id: plateRecognizePanel
            objectName: "panel_isRecognizeCarNumber"
            name: qsTr("License plate recognition (Light)")
            flag: "isRecognizeCarNumber"
            icon: "qrc:/img/detectors/license_plate.png"
            parentPanel: plateDetectPanel
            hint: plateDetectPanel.hint
            onToggled: form.sendFlag(flag, state)
        }
        DetectorPanel {
            id: faceDetectPanel
            objectName: "panel_isDetectFace"
            name: qsTr("Face detection (Light)")
            flag: "isDetectFace"
            icon: "qrc:/img/detectors/face.png"
            parentPanel: objectsPanel
            hint: qsTr("Technology that identifies human faces in digital images")
            onToggled: form.sendFlag(flag, state)
        }
        DetectorPanel {
            id: faceRecognizePanel
            objectName: "panel_isRecognizeFace"
            name: qsTr("Face recognition (Light)")
            flag: "isRecognizeFace"
            icon: "qrc:/img/detectors/face_recognition.png"
            parentPanel: faceDetectPanel
            hint: qsTr("It is a technology capable of identifying or verifying a person from a digital image")
            hasSettings: true
            onToggled: form.sendFlag(flag, state)
            onSettingsRequested: settingsPopup.openFor(faceRecognizePanel, faceSettings)
        }
    }

    Popup {
        id: settingsPopup
        objectName: "detectorSettingsPopup"
        modal: true
        width: 600
        height: 500
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        property string title
        property var shown: null
        function openFor(panel, content) {
            title = panel.name
            shown = content
            // Centred on the editor's window.
            var win = form.Window.window
            var home = settingsPopup.parent
            if (win && home) {
                var p = home.mapFromItem(null, (win.width - width) / 2, (win.height - height) / 2)
                x = p.x
                y = p.y
            }
            open()
        }
        Column {
            anchors.fill: parent
            spacing: 8
            Row {
                width: parent.width
                Text { text: settingsPopup.title; font.pixelSize: 18; width: parent.width - 30 }
                Text {
                    objectName: "popupClose"
                    text: "\u2715"
                    font.pixelSize: 18
                    MouseArea { anchors.fill: parent; onClicked: settingsPopup.close() }
                }
            }
            Column {
                id: motionSettings
                objectName: "motionSettings"
                visible: settingsPopup.shown === motionSettings
                spacing: 8
                CustomImageRoiCrop { id: roiCrop; deviceId: form.id }
                PluginSlider { id: sensitivity; width: 500 }
            }
            Column {
                id: faceSettings
                objectName: "faceSettings"
                visible: settingsPopup.shown === faceSettings
                width: parent.width
                spacing: 8
                ImageLoader { objectName: "imageLoader"; form: form; imageController: imageController; width: parent.width }
                ImageViewer { objectName: "imageViewer"; form: form; imageController: imageController; width: parent.width }
            }
        }
    }
}
