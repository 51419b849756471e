import QtQuick 2.15
import QtQuick.Layouts 1.15

// A stack layout whose shown frame takes the focus.
StackLayout {
    id: root
    onCurrentIndexChanged: focusCurrent()
    Component.onCompleted: focusCurrent()
    function focusCurrent() {
        var item = root.children[root.currentIndex]
        if (item && item.isWindow !== undefined)
            item.forceActiveFocus()
    }
}
