import QtQuick 2.15
import QtQuick.Layouts 1.15
import "text"

// A label and a combo box in one row.
RowLayout {
    id: root

    property alias labelText: label.text
    property int labelWidth: 120
    property alias model: combo.model
    property alias editable: combo.editable
    property int pixelSize: 18
    readonly property alias currentText: combo.currentText
    property alias textRole: combo.textRole
    property alias textOf: combo.textOf
    property alias currentIndex: combo.currentIndex
    property alias comboBoxEx: combo
    property int comboBoxHeight: 30

    signal activated(int index)

    spacing: 5

    VexoLabel {
        id: label
        Layout.preferredWidth: root.labelWidth
        font.pixelSize: root.pixelSize
    }
    VexoComboBox {
        id: combo
        Layout.fillWidth: true
        Layout.preferredHeight: root.comboBoxHeight
        font.pixelSize: root.pixelSize
        onActivated: root.activated(index)
    }
}
