import QtQuick 2.15
import ".."

// A table view with its tool-bar areas: the tool bar on top, an optional
// filter tool bar, and the table framed by a thin line.
VexoFrame {
    id: innerTable

    property Item tableView: null
    property Item filterToolBar: null
    property bool hideFilterToolBar: false
    readonly property var controller: tableView ? tableView.controller : null

    objectsSettingName: controller ? controller.controllerName : ""
    background: appStyle.backgroundColor

    onTableViewChanged: placeTableView()
    onFilterToolBarChanged: {
        if (filterToolBar) {
            filterToolBar.parent = filterArea
            filterToolBar.anchors.left = filterArea.left
            filterToolBar.anchors.right = filterArea.right
        }
    }
    Component.onCompleted: placeTableView()

    function placeTableView() {
        if (!tableView)
            return
        tableView.parent = tableArea
        tableView.anchors.fill = tableArea
        tableView.anchors.margins = 1
        tableView.table = innerTable
    }

    Item {
        id: filterArea
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        visible: !innerTable.hideFilterToolBar && innerTable.filterToolBar !== null
        height: visible && innerTable.filterToolBar ? innerTable.filterToolBar.height : 0
    }

    Rectangle {
        id: tableArea
        anchors.top: filterArea.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: "white"
        border.width: 1
        border.color: appStyle.lightness(appStyle.backgroundColor, 0.8)
    }
}
