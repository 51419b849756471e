import QtQuick 2.15
import QtTest 1.2
import "qrc:/qml/components"
import "qrc:/qml/components/text"
import "support"

// Dialogs and record editors with their forms: the buttons and size of a
// dialog, and the requests and answers of adding and editing a record.
ClientStandIn {
    id: root

    FormControllerStandIn { id: formController }

    Component {
        id: editorComponent
        VexoEditor {
            id: editor
            property int defaultsFilled: 0
            property var created: null
            property alias nameField: nameField
            isWindow: true
            initSize: Qt.size(500, 300)
            states: [
                State { name: "EDIT_LOCKED"; extend: "EDIT" },
                State { name: "EDIT_LOCKED_VIEW"; extend: "EDIT_LOCKED" },
                State { name: "PREVIEW" }
            ]
            VexoForm {
                id: form
                anchors.fill: parent
                controller: formController
                defaultActiveField: nameField
                function setDefaultFields() {
                    editor.defaultsFilled += 1
                    nameField.text = "New camera"
                }
                function getMapParams() {
                    var params = getMapParamsBase()
                    params.values.name = nameField.text
                    return params
                }
                function populateForm(mapParams) {
                    nameField.text = mapParams.entry.name
                }
                function onSaCreate(answer) { editor.created = answer.entry }
                VexoTextField { id: nameField; width: 200 }
            }
            Component.onCompleted: editor.form = form
        }
    }

    Component {
        id: dialogComponent
        VexoDialog {
            title: "Confirm close"
            text: "You are now exiting"
            explanation: "Recording goes on"
            type: VexoDialog.Question
        }
    }

    Component {
        id: dialogWithExtra
        VexoDialog {
            property alias stopServer: stopBox
            title: "Confirm close"
            text: "You are now exiting"
            VexoCheckBox { id: stopBox; text: "Stop also the server?" }
        }
    }

    TestCase {
        name: "Forms"
        when: windowShown

        function init() {
            formController.requests = []
            globalObjects.networkConnectionState = true
            SETTINGS.setValue("other/useDialogOnError", "no")
        }

        function test_dialogButtonsAndClose_data() {
            return [
                {"tag": "Yes | No", "buttons": VexoDialogButtonBox.Yes | VexoDialogButtonBox.No,
                 "labels": ["Yes", "No"], "press": VexoDialogButtonBox.No, "signal": "noPressed"},
                {"tag": "default", "buttons": -1, "labels": ["OK", "Cancel"],
                 "press": VexoDialogButtonBox.Ok, "signal": "okPressed"},
                {"tag": "Close | Retry | Save", "buttons": VexoDialogButtonBox.Close | VexoDialogButtonBox.Retry
                                                          | VexoDialogButtonBox.Save,
                 "labels": ["Save", "Retry", "Close"], "press": VexoDialogButtonBox.Retry, "signal": "retryPressed"}
            ]
        }

        function test_dialogButtonsAndClose(data) {
            var properties = data.buttons >= 0 ? {"buttons": data.buttons} : {}
            var dialog = dialogComponent.createObject(root, properties)
            verify(dialog.window !== null)
            compare(dialog.window.width, 430)
            compare(dialog.window.height, 200)
            compare(dialog.window.modality, Qt.WindowModal)
            compare(dialog.dialogButtonsBox.labels, data.labels)
            var signals = []
            dialog.dialogButtonsBox[data.signal].connect(function () { signals.push(data.signal) })
            dialog.dialogButtonsBox.pressed.connect(function (button) { signals.push(button) })
            var closed = false
            dialog.windowClosed.connect(function () { closed = true })
            tryCompare(dialog.window, "visible", true)
            var button = findChild(dialog, "dialogButton" + data.press)
            verify(button !== null)
            mouseClick(button)
            compare(signals, [data.signal, data.press])
            verify(closed)
        }

        function test_dialogExtraContentGrowsTheWindow() {
            var dialog = createTemporaryObject(dialogWithExtra, root)
            verify(dialog.stopServer.height > 0)
            // The text, the extra content and the buttons one below the other.
            var text = findChild(dialog, "text")
            tryVerify(function () {
                var textBottom = text.mapToItem(dialog, 0, text.height).y
                var extraTop = dialog.stopServer.mapToItem(dialog, 0, 0).y
                var extraBottom = dialog.stopServer.mapToItem(dialog, 0, dialog.stopServer.height).y
                var buttonsTop = dialog.dialogButtonsBox.mapToItem(dialog, 0, 0).y
                return dialog.window.height === dialog.height && textBottom <= extraTop && extraBottom <= buttonsTop
            })
            compare(dialog.stopServer.checked, true)
            dialog.close()
        }

        function test_addThenEdit() {
            var editor = createTemporaryObject(editorComponent, root)
            var closed = false
            editor.windowClosed.connect(function () { closed = true })
            compare(editor.state, "ADD")
            compare(editor.defaultsFilled, 1)
            compare(editor.nameField.text, "New camera")
            compare(formController.requests.length, 0)

            // Saving a new record asks to create it, without an id.
            editor.form.runAction()
            compare(formController.requests.length, 1)
            compare(formController.requests[0].request, "trCreate")
            compare(formController.requests[0].params, {"values": {"name": "New camera"}})

            // An answer for another item changes nothing.
            formController.saCreate({"RES": true, "_receiver": "other", "entry": {"id": 9, "name": "x"}})
            compare(editor.state, "ADD")
            formController.saCreate({"RES": true, "_receiver": formController.objectNumber,
                                 "entry": {"id": 7, "name": "Camera 7"}})
            compare(editor.state, "EDIT")
            compare(Number(editor.id), 7)
            compare(Number(editor.form.id), 7)
            compare(editor.nameField.text, "Camera 7")
            compare(editor.created.id, 7)
            compare(editor.form.isBusy, false)
            verify(closed)
        }

        function test_editStatesSendUpdates_data() {
            return [
                {"tag": "EDIT", "state": "EDIT", "request": "trUpdate"},
                {"tag": "extends EDIT", "state": "EDIT_LOCKED", "request": "trUpdate"},
                {"tag": "extends EDIT through one state", "state": "EDIT_LOCKED_VIEW", "request": "trUpdate"},
                {"tag": "another state", "state": "PREVIEW", "request": ""}
            ]
        }

        function test_editStatesSendUpdates(data) {
            var editor = createTemporaryObject(editorComponent, root, {"state": "EDIT", "id": 12})
            compare(formController.requests.length, 1)
            compare(formController.requests[0].request, "trInfo")
            compare(formController.requests[0].params, {"values": {"id": 12}})
            compare(editor.defaultsFilled, 0)
            formController.saInfo({"RES": true, "_receiver": formController.objectNumber,
                               "entry": {"id": 12, "name": "Gate"}})
            compare(editor.nameField.text, "Gate")

            editor.state = data.state
            editor.form.runAction()
            if (data.request === "") {
                compare(formController.requests.length, 1)
                return
            }
            compare(formController.requests.length, 2)
            compare(formController.requests[1].request, data.request)
            compare(formController.requests[1].params, {"values": {"id": 12, "name": "Gate"}})
        }

        function test_disconnectedSaveOpensTheDialog() {
            var editor = createTemporaryObject(editorComponent, root)
            globalObjects.networkConnectionState = false
            var dialogs = globalObjects.connectionLostDialogs
            editor.form.runAction()
            compare(globalObjects.connectionLostDialogs, dialogs + 1)
            compare(formController.requests.length, 0)
        }

        function test_failedCreateShowsADialogOnlyWhenAsked_data() {
            return [{"tag": "setting no", "setting": "no", "dialog": false},
                    {"tag": "setting yes", "setting": "yes", "dialog": true}]
        }

        function test_failedCreateShowsADialogOnlyWhenAsked(data) {
            var editor = createTemporaryObject(editorComponent, root)
            SETTINGS.setValue("other/useDialogOnError", data.setting)
            editor.form.runAction()
            var dialog = editor.form.showError("Add error", "Failed to add", {"error": "duplicate name"})
            compare(dialog !== null, data.dialog)
            if (dialog) {
                compare(dialog.title, "Add error")
                compare(dialog.text, "Failed to add")
                compare(dialog.explanation, "duplicate name")
                compare(dialog.dialogButtonsBox.labels, ["OK"])
                dialog.close()
            }
            formController.saCreate({"RES": false, "_receiver": formController.objectNumber, "error": "duplicate name"})
            compare(editor.state, "ADD")
            compare(editor.form.isBusy, false)
        }
    }
}
