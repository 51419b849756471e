import QtQuick 2.15
import QtQuick.Layouts 1.15

// A label and a text field in one row; `passwordMode` masks the text.
RowLayout {
    id: root

    property alias labelText: label.text
    property int labelWidth: 120
    property int pixelSize: 16
    property alias textEdit: field
    property alias editText: field.text
    property alias placeholderText: field.placeholderText
    property alias validator: field.validator
    property alias readOnly: field.readOnly
    property bool activeFocusOnTab: true
    property bool passwordMode: false

    signal textChanged(string text)
    signal textFocusChanged(bool focus)

    spacing: 5

    VexoLabel {
        id: label
        Layout.preferredWidth: root.labelWidth
        font.pixelSize: root.pixelSize
    }
    VexoTextField {
        id: field
        Layout.fillWidth: true
        font.pixelSize: root.pixelSize
        activeFocusOnTab: root.activeFocusOnTab
        echoMode: root.passwordMode ? TextInput.Password : TextInput.Normal
        onTextChanged: root.textChanged(text)
        onActiveFocusChanged: root.textFocusChanged(activeFocus)
    }
}
