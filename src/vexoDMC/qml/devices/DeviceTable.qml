import QtQuick 2.15

// The device table page (filled with the device editor).
Item {
    property var tileGrid: null
}
