import QtQuick 2.15
import "../components/toolBar"
import "../components/calendar"
import "../components/buttons"

// The archive page's tool bar: the day, play and pause, the long-timelapse
// toggle, the extended archive table, and the product's name and version as
// a link to its web page.
Rectangle {
    id: toolBar
    objectName: "archiveToolBar"

    property var archive: null
    property alias calendarButton: calendarButton
    property alias longTimelapse: tmlpsButton.checked
    property string productName
    property string productVersion
    property string productUrl
    readonly property bool playing: archive !== null && archive.playerState === "play"

    height: 64
    color: appStyle.backgroundColor

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 4
        spacing: 2
        VexoCalendar {
            id: calendarButton
            objectName: "archiveCalendarButton"
            anchors.verticalCenter: parent.verticalCenter
        }
        VexoToolButton {
            objectName: "archivePlayButton"
            source: "qrc:/img/archive/play.png"
            visible: !toolBar.playing
            onClicked: if (toolBar.archive) toolBar.archive.play()
        }
        VexoToolButton {
            objectName: "archivePauseButton"
            source: "qrc:/img/archive/pause.png"
            visible: toolBar.playing
            onClicked: if (toolBar.archive) toolBar.archive.pause()
        }
        VexoToolButton {
            id: tmlpsButton
            objectName: "archiveLongTimelapseButton"
            source: "qrc:/img/buttons/tmlps.png"
            checkable: true
            onClicked: if (toolBar.archive) toolBar.archive.makeRequestForArchive({})
        }
        VexoButton {
            objectName: "archiveExtendedButton"
            anchors.verticalCenter: parent.verticalCenter
            baseWidth: 170
            height: 40
            text: qsTr("Archive extended")
            font.pixelSize: 14
            onClicked: globalObjects.utils.createDynamicObject(toolBar, "qrc:/qml/archive/ArchiveExtendedTable.qml",
                                                                  {"isWindow": true})
        }
    }

    Text {
        objectName: "archiveProductLink"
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
