import QtQuick 2.15

// The record id column.
VexoTableViewColumn {
    role: "id"
    width: 60
}
