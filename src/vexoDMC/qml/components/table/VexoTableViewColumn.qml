import QtQuick 2.15
import QtQuick.Controls 1.4

// A text column.
TableViewColumn {
    id: column
    property int wrapMode: Text.NoWrap
    elideMode: Text.ElideRight
    delegate: VexoTableViewColumnDelegate {
        wrapMode: column.wrapMode
    }
}
