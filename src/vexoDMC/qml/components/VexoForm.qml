import QtQuick 2.15
import QtQuick.Controls 2.15

// A scrollable form bound to a controller item. In an editor it loads the
// record ("EDIT") or fills defaults ("ADD"), and saves it through the
// controller; answers count only when addressed to this controller item.
VexoFrame {
    id: form

    property int innerLeftPadding: 15
    property int innerRightPadding: 15
    property int innerTopPadding: 15
    property int innerBottomPadding: 15
    property Item footer: null
    property var defaultActiveField: null
    property var editor: null
    property var lastActiveControl: null
    property var controller: null
    property var id: 0
    property bool isFooter: footer !== null
    property int indent: 0
    property bool isDirty: false
    property bool scrollbarVertcalAlwaysOn: false
    // Whether the form fills itself from its own update answers too. A
    // form that saves control by control fills from "saInfo" only: an
    // update answer never changes what the user is typing elsewhere.
    property bool fillOnUpdate: true
    default property alias formContent: inner.data
    property alias contentColumn: inner

    background: appStyle.themeColor

    onFooterChanged: {
        if (footer) {
            footer.parent = footerArea
            footer.anchors.left = footerArea.left
            footer.anchors.right = footerArea.right
        }
    }

    // Hooks a screen may replace.
    function setDefaultFields() {}
    function updateProperties(properties) { return properties }
    function onSaGetList(answer) {}
    function onSaCreate(answer) {}
    function onSaInfo(answer) {}
    function onSaUpdate(answer) {}
    // A create, update or info answer with "RES" false of this form's own.
    function onRefused(answer) {}
    function onSaRemove(answer) {
        form.stopBusy()
        if (answer.values && String(answer.values.id) === String(form.id))
            form.isDirty = false
    }
    function getMapParams() { return getMapParamsBase() }
    function populateForm(mapParams) {}

    function initialRequest() {
        var result = controller.trInfo({"values": {"id": form.id}})
        form.startBusy()
        return result
    }

    // Sends one update of the record, first checking the connection when
    // asked (a lost one is said in a dialog and nothing is sent); the form
    // shows its busy state until the answer. False when nothing was sent.
    function sendUpdate(params, checkConnection) {
        if (!controller)
            return false
        if (checkConnection && !globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return false
        }
        controller.trUpdate(params)
        form.startBusy()
        return true
    }

    function getMapParamsBase() {
        var params = {"values": {}}
        if (!editor || editor.state !== "ADD")
            params.values.id = form.id
        return params
    }

    // Whether a state of the editor is "EDIT" or extends it directly or
    // through one further state.
    function isEditState(name) {
        if (name === "EDIT")
            return true
        var states = editor.states
        var byName = function (stateName) {
            for (var i = 0; i < states.length; ++i)
                if (states[i].name === stateName)
                    return states[i]
            return null
        }
        var state = byName(name)
        if (!state)
            return false
        if (state.extend === "EDIT")
            return true
        var parentState = state.extend !== "" ? byName(state.extend) : null
        return parentState !== null && parentState.extend === "EDIT"
    }

    function runAction() {
        if (!editor)
            return undefined
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return undefined
        }
        var params = getMapParams()
        var result
        if (editor.state === "ADD") {
            result = controller.trCreate(params)
            form.startBusy()
        } else if (isEditState(editor.state)) {
            result = controller.trUpdate(params)
            form.startBusy()
        }
        return result
    }

    function processData(mapParams) {
        if (mapParams.entry && mapParams.entry.id !== undefined) {
            form.id = mapParams.entry.id
            if (editor && editor.form === form)
                editor.id = mapParams.entry.id
        }
        populateForm(mapParams)
    }

    function showError(title, text, answer) {
        if (SETTINGS.value("other/useDialogOnError", "no") !== "yes" || !globalObjects.dialog)
            return null
        return globalObjects.dialog.createObject(vexoMainApplicationWindow, {
                                                     "title": title,
                                                     "text": text,
                                                     "explanation": answer.error !== undefined ? String(answer.error) : "",
                                                     "type": VexoDialog.Alert,
                                                     "buttons": VexoDialogButtonBox.Ok
                                                 })
    }

    function closeEditorWindow() {
        if (editor && editor.window)
            editor.window.close()
    }

    Connections {
        target: form.controller
        ignoreUnknownSignals: true
        function onSaCreate(answer) {
            if (answer._receiver !== form.controller.objectNumber)
                return
            form.stopBusy()
            if (answer.RES) {
                if (form.editor)
                    form.editor.state = "EDIT"
                form.processData(answer)
                form.onSaCreate(answer)
                form.closeEditorWindow()
            } else {
                form.showError(qsTr("Add error"), qsTr("Failed to add"), answer)
                form.onRefused(answer)
            }
        }
        function onSaInfo(answer) {
            if (answer._receiver !== form.controller.objectNumber)
                return
            form.stopBusy()
            if (answer.RES) {
                form.processData(answer)
                form.onSaInfo(answer)
                var field = form.defaultActiveField
                if (field && field.activeFocus && field.selectAll)
                    field.selectAll()
            } else {
                form.onRefused(answer)
            }
        }
        function onSaUpdate(answer) {
            if (answer._receiver !== form.controller.objectNumber)
                return
            form.stopBusy()
            if (answer.RES) {
                if (answer._doNotCloseWindow === undefined)
                    form.closeEditorWindow()
                if (form.fillOnUpdate)
                    form.processData(answer)
                form.onSaUpdate(answer)
            } else {
                form.showError(qsTr("Update error"), qsTr("Failed to update"), answer)
                form.onRefused(answer)
            }
        }
        function onSaGetList(answer) {
            if (answer._receiver !== form.controller.objectNumber)
                return
            form.onSaGetList(answer)
        }
        function onSaRemove(answer) {
            if (answer._receiver !== form.controller.objectNumber)
                return
            form.onSaRemove(answer)
        }
    }

    content: [
        Rectangle {
            id: frameRect
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: footerArea.top
            color: appStyle.backgroundColor
            border.color: appStyle.themeColor
            border.width: 1
            Flickable {
                id: flick
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                contentWidth: width
                contentHeight: inner.height + form.innerTopPadding + form.innerBottomPadding
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: form.scrollbarVertcalAlwaysOn ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }
                Column {
                    id: inner
                    x: form.innerLeftPadding + form.indent
                    y: form.innerTopPadding
                    width: flick.width - form.innerLeftPadding - form.innerRightPadding - form.indent
                    spacing: 8
                }
            }
        },
        Item {
            id: footerArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: form.footer ? form.footer.height : 0
        }
    ]
}
