import QtQuick 2.15

// The record id column.
VexoTableViewColumn {
    role: "id"
    title: qsTr("Id")
    width: 60
}
