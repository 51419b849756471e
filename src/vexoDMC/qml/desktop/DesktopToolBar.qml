import QtQuick 2.15
import "../components/toolBar"
import "../components/calendar"
import "tiles"

// The live page's tool bar: the day of the events table, the eight grid
// layouts, and the product's name and version as a link to its web page.
Rectangle {
    id: toolBar
    objectName: "desktopToolBar"

    property var tileGrid: null
    property alias calendarButton: calendarButton
    property string productName
    property string productVersion
    property string productUrl

    height: 64
    color: appStyle.backgroundColor

    readonly property var layouts: [
        {"size": TileGrid.Sizes.S1_1, "icon": "qrc:/img/toolBar/panels_1.png"}, {"size": TileGrid.Sizes.S2_2, "icon": "qrc:/img/toolBar/panels_4.png"},
        {"size": TileGrid.Sizes.S3_3, "icon": "qrc:/img/toolBar/panels_9.png"}, {"size": TileGrid.Sizes.S4_4_ext, "icon": "qrc:/img/toolBar/panels_big.png"},
        {"size": TileGrid.Sizes.S4_4, "icon": "qrc:/img/toolBar/panels_16.png"}, {"size": TileGrid.Sizes.S5_5, "icon": "qrc:/img/toolBar/panels_25.png"},
        {"size": TileGrid.Sizes.S6_6, "icon": "qrc:/img/toolBar/panels_32.png"}, {"size": TileGrid.Sizes.S8_8, "icon": "qrc:/img/toolBar/panels_64.png"}]

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 4
        spacing: 2
        VexoCalendar {
            id: calendarButton
            objectName: "calendarButton"
            anchors.verticalCenter: parent.verticalCenter
        }
        Repeater {
            model: toolBar.layouts
            delegate: VexoToolButton {
                objectName: "layoutButton" + modelData.size
                source: modelData.icon
                // Checked by the grid's size only, not by the click itself.
                checked: toolBar.tileGrid !== null && toolBar.tileGrid.size === modelData.size
                onClicked: {
                    if (!toolBar.tileGrid)
                        return
                    toolBar.tileGrid.size = modelData.size
                    // The layout with one big cell always starts in big mode.
                    if (modelData.size === TileGrid.Sizes.S4_4_ext)
                        toolBar.tileGrid.isBigMode = true
                    toolBar.tileGrid.refillGrid()
                }
            }
        }
    }

    Text {
        objectName: "productLink"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: toolBar.productName + " " + toolBar.productVersion
        font.pixelSize: 16
        font.underline: linkArea.containsMouse
        color: appStyle.frameBorderColor
        MouseArea {
            id: linkArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: if (toolBar.productUrl !== "") Qt.openUrlExternally(toolBar.productUrl)
        }
    }
}
