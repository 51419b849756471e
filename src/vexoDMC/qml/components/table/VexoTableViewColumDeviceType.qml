import QtQuick 2.15
import QtQuick.Controls 1.4

// The device type column: the type number shown by name.
VexoTableViewColumn {
    id: column
    width: 150

    function typeName(value) {
        switch (Number(value)) {
        case 1: return qsTr("Undefined")
        case 2: return qsTr("IP camera")
        case 3: return qsTr("USB camera")
        case 4: return qsTr("File")
        case 5: return qsTr("Screen")
        }
        return ""
    }

    delegate: VexoTableViewColumnDelegate {
        value: column.typeName(styleData.value)
    }
}
