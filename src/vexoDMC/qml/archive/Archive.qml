import QtQuick 2.15

// The archive page (filled with the archive timeline).
Item {}
