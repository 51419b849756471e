import QtQuick 2.15

// A shortcut that ignores auto-repeated keys.
Shortcut {
    autoRepeat: false
}
