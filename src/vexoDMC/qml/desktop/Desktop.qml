import QtQuick 2.15
import QtQuick.Controls 1.4 as Controls1
import QtQuick.Layouts 1.15
import "../components"
import "tiles"
import "events"

// The live page: the tool bar over a split of the events table (docked left
// at start), the tile grid and an empty right container.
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

    Controls1.SplitView {
        id: split
        anchors.fill: parent
        orientation: Qt.Horizontal
        handleDelegate: Item { width: 10 }

        Item {
            id: leftContainer
            objectName: "leftContainer"
            width: 410
            EventsTable {
                id: eventsTable
                anchors.fill: parent
                calendar: toolBar.calendarButton
            }
        }
        Item {
            id: gridContainer
            objectName: "gridContainer"
            Layout.fillWidth: true
            TileGrid { id: tileGrid }
        }
        Item {
            id: rightContainer
            objectName: "rightContainer"
            width: 0
        }
    }
}
