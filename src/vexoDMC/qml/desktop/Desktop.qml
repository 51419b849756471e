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
// without the table closes. The containers' widths follow that state (what
// each holds, where the drag is), not the order in which the drag's
// signals came, so a column the table left always closes.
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
    // A container opens to the width of the table's window while the table
    // floats or is dragged, else to the usual width.
    function openWidth() {
        return eventsTable.isWindow && eventsTable.width >= 1 ? eventsTable.width : 410
    }
    // A container is open while it holds the table or the table's drag is
    // over its half, else closed. An open or opening one keeps the width it
    // has or goes to (the user may have moved its edge); a closed or closing
    // one opens.
    function settleDock(container, drop) {
        var animation = container === leftContainer ? leftResize : rightResize
        if (!container.holds(eventsTable) && !drop.containsDrag)
            resizeDock(container, 0)
        else if (!(animation.running && animation.to > 0) && (container.width < 1 || animation.running))
            resizeDock(container, openWidth())
    }
    // Once the events of the moment are handled: a drop, the adoption it
    // brings and the drag's end come in an order that depends on the pointer's
    // moves, and only the state they leave counts.
    function settleDocks() {
        settleDock(leftContainer, leftDrop)
        settleDock(rightContainer, rightDrop)
    }
    function scheduleSettle() {
        Qt.callLater(desktop.settleDocks)
    }
    // The table left its window without a drop (its window was closed): it
    // docks where it came from.
    function redock() {
        if (eventsTable.isWindow || leftContainer.holds(eventsTable) || rightContainer.holds(eventsTable))
            return
        var container = eventsTable.vexoDrag.previousContainer || leftContainer
        container.adopt(eventsTable)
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
            onSizeChanged: desktop.scheduleSettle()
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
            onSizeChanged: desktop.scheduleSettle()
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
        onContainsDragChanged: desktop.scheduleSettle()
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
        onContainsDragChanged: desktop.scheduleSettle()
    }

    Component.onCompleted: leftContainer.adopt(eventsTable)
}
