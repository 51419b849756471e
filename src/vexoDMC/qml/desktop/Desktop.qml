import QtQuick 2.15

// The live desktop page (the tile grid comes with the live view).
Item {
    property var tileGrid: null
}
