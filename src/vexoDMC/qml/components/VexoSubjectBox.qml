import QtQuick 2.15
import QtQuick.Layouts 1.15
import "buttons"
import "text"

// A label, a read-only field and a "..." button that opens the form which
// gives the value back.
RowLayout {
    id: root

    property alias labelText: label.text
    property int labelWidth: 120
    property alias text: field.text
    property bool readonly: true
    property var innerValue: null

    signal buttonClicked()

    spacing: 5

    VexoLabel {
        id: label
        text: "Unlabeled"
        Layout.preferredWidth: root.labelWidth
    }
    VexoTextField {
        id: field
        Layout.fillWidth: true
        readOnly: root.readonly
    }
    VexoButton {
        text: "..."
        baseWidth: 50
        implicitHeight: 30
        onClicked: root.buttonClicked()
    }
}
