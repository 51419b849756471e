import QtQuick 2.15
import QtQuick.Controls 1.4

// The device type column: the type number shown by name.
VexoTableViewColumn {
    id: column
    width: 150

    function typeName(value) { return globalObjects.utils.deviceTypeName(value) }

    delegate: VexoTableViewColumnDelegate {
        value: column.typeName(styleData.value)
    }
}
