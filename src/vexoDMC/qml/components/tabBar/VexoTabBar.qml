import QtQuick 2.15
import QtQuick.Controls 2.15

// The tab bar in the theme colour; the next and previous tab wrap around.
TabBar {
    id: bar

    property bool compact: false
    readonly property int tabHeight: compact ? 50 : 70
    readonly property int lastIndex: count - 1

    implicitHeight: tabHeight
    spacing: 0

    function showNextTab() {
        if (count > 0)
            currentIndex = currentIndex >= lastIndex ? 0 : currentIndex + 1
    }

    function showPrevTab() {
        if (count > 0)
            currentIndex = currentIndex <= 0 ? lastIndex : currentIndex - 1
    }

    background: Rectangle {
        color: appStyle.themeColor
    }
}
