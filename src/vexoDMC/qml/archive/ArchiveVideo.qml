import QtQuick 2.15
import QmlVlc 0.1

// The archive's video item: the player of recorded files, its surface (16:9
// at full height, centred) and the info panel to its right with a header
// and one text line. `issueText` covers the picture with a message (a
// recording that cannot be played on this computer).
Item {
    id: video

    property alias player: player
    property alias surfaceArea: surfaceArea
    property string infoHeader: qsTr("Info")
    property string infoText
    property int infoFontSize: 12
    property int infoWidth: 220
    property string issueText

    signal clicked()

    VlcPlayer { id: player }

    Row {
        anchors.centerIn: parent
        height: parent.height
        Rectangle {
            id: surfaceArea
            objectName: "archiveVideoArea"
            height: parent.height
            width: Math.max(0, Math.min(video.width - video.infoWidth, height * 16 / 9))
            color: "black"
            VlcVideoSurface {
                anchors.fill: parent
                source: player
                fillMode: VlcVideoSurface.PreserveAspectFit
                visible: video.issueText === ""
            }
            Text {
                objectName: "archiveIssueText"
                anchors.fill: parent
                anchors.margins: 16
                visible: video.issueText !== ""
                text: video.issueText
                color: "white"
                font.pixelSize: 16
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Text {
                anchors.centerIn: parent
                visible: video.issueText === "" && player.state === VlcPlayer.Error
                text: qsTr("The file cannot be played")
                color: "white"
                font.pixelSize: 16
            }
            MouseArea {
                anchors.fill: parent
                onClicked: video.clicked()
            }
        }
        Rectangle {
            width: video.infoWidth
            height: parent.height
            color: "#e6e6e6"
            Column {
                anchors.fill: parent
                anchors.margins: 6
                spacing: 6
                Text {
                    text: video.infoHeader
                    font.bold: true
                    font.pixelSize: 14
                }
                Text {
                    objectName: "archiveInfoText"
                    width: parent.width
                    text: video.infoText
                    textFormat: Text.StyledText
                    font.pixelSize: video.infoFontSize
                    // At word boundaries; a word longer than the panel's
                    // width (a file's path) wherever it must.
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
