import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls 2.15 as Controls2

// A column of check boxes showing the value; a click reports the row and
// the new state.
VexoTableViewColumn {
    id: column
    width: 60

    signal checkBoxClicked(var params)

    delegate: Item {
        Controls2.CheckBox {
            anchors.centerIn: parent
            checked: styleData.value === true || styleData.value === "true" || Number(styleData.value) === 1
            onClicked: column.checkBoxClicked({"row": styleData.row, "checked": checked})
        }
    }
}
