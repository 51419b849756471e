import QtQuick 2.15

// A time column shown as plain text.
VexoTableViewColumn {
    width: 60
}
