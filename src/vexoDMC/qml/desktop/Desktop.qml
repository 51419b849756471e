import QtQuick 2.15
import QtQuick.Controls 1.4 as Controls1
import QtQuick.Layouts 1.15
import "../components"
import "tiles"
import "events"
import "../components/dragAndDrop"

// The live page: the tool bar over a split of a left container, the tile
// grid and a right container. The events table docks in either container
// (left at start) or floats as a window: while its drag is over a half of
// the page, that half's container opens to the table's width; a container
// without the table closes.
VexoFrame {
    id: desktop
    background: appStyle.backgroundColor
    property alias tileGrid: tileGrid
    property alias eventsTable: eventsTable
    property var url
    property var initProperties

    toolBar: DesktopToolBar {
        id: toolBar
        tileGrid: tileGrid
        productName: vexoMainApplicationWindow.appName
        productVersion: vexoMainApplicationWindow.appStringVer
        productUrl: vexoMainApplicationWindow.webSiteUrl
    }

    // A container's width moves to `to` (250 ms, out-quart).
    function resizeDock(container, to) {
        var animation = container === leftContainer ? leftResize : rightResize
        if (animation.running && animation.to === to)
            return
        animation.stop()
        if (container.width === to)
            return
        animation.to = to
        animation.start()
    }
    function openDock(container) {
        resizeDock(container, eventsTable.width >= 1 ? eventsTable.width : 410)
    }
    function closeIfEmpty(container) {
        if (container.size === 0)
            resizeDock(container, 0)
    }
    // The table left its window without a drop (its window was closed): it
    // docks where it came from.
    function redock() {
        if (eventsTable.isWindow || leftContainer.holds(eventsTable) || rightContainer.holds(eventsTable))
            return
        var container = eventsTable.vexoDrag.previousContainer || leftContainer
        container.adopt(eventsTable)
        openDock(container)
    }

    NumberAnimation {
        id: leftResize
        target: leftContainer
        property: "width"
        duration: 250
        easing.type: Easing.OutQuart
    }
    NumberAnimation {
        id: rightResize
        target: rightContainer
        property: "width"
        duration: 250
        easing.type: Easing.OutQuart
    }

    Controls1.SplitView {
        id: split
        anchors.fill: parent
        orientation: Qt.Horizontal
        handleDelegate: Item { width: 10 }

        VexoDragContainer {
            id: leftContainer
            objectName: "leftContainer"
            width: 410
            EventsTable {
                id: eventsTable
                calendar: toolBar.calendarButton
                vexoDrag.accessName: "EventsTable"
                onIsWindowChanged: if (!isWindow) Qt.callLater(desktop.redock)
            }
        }
        Item {
            id: gridContainer
            objectName: "gridContainer"
            Layout.fillWidth: true
            TileGrid { id: tileGrid }
        }
        VexoDragContainer {
            id: rightContainer
            objectName: "rightContainer"
            width: 0
        }
    }

    // The two halves of the page that take the events table's drag.
    VexoDrop {
        id: leftDrop
        objectName: "leftEventsDrop"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width / 2
        accessList: ["EventsTable"]
        container: leftContainer
        onEntered: if (isAccepted(drag)) desktop.openDock(leftContainer)
        onExited: desktop.closeIfEmpty(leftContainer)
        onDropped: desktop.closeIfEmpty(rightContainer)
    }
    VexoDrop {
        id: rightDrop
        objectName: "rightEventsDrop"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width / 2
        accessList: ["EventsTable"]
        container: rightContainer
        onEntered: if (isAccepted(drag)) desktop.openDock(rightContainer)
        onExited: desktop.closeIfEmpty(rightContainer)
        onDropped: desktop.closeIfEmpty(leftContainer)
    }

    Component.onCompleted: leftContainer.adopt(eventsTable)
}
