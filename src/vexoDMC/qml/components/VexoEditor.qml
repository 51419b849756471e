import QtQuick 2.15

// The frame of a record editor: "ADD" makes a record from defaults, "EDIT"
// loads it first. Return or Enter saves through the form.
VexoFrame {
    id: editor

    property var id: 0
    property bool isDirty: false
    property var form: null

    state: "ADD"
    topPadding: 0
    leftPadding: 4
    rightPadding: 4
    bottomPadding: 4

    states: [
        State { name: "ADD" },
        State { name: "EDIT" }
    ]

    onFormChanged: {
        if (!form)
            return
        form.forceActiveFocus()
        form.id = editor.id
        form.editor = editor
        if (editor.state === "EDIT")
            form.initialRequest()
        else
            form.setDefaultFields()
        if (form.defaultActiveField)
            form.defaultActiveField.forceActiveFocus()
    }

    // What Return or Enter does; an editor with more to save replaces it.
    function acceptAction() {
        if (form)
            form.runAction()
    }

    onEnterPressed: acceptAction()
}
