import QtQuick 2.15
import QtQml 2.15
import QmlVlc 0.1
import VEXO 1.0
import "../components"
import "../components/toolBar"

// The window in which the events table plays one finished event recording:
// the recorded file itself, a play/pause button and a slider over the event.
VexoFrame {
    id: eventPlayer
    objectName: "externalArchivePlayer"

    property var url
    property var initProperties
    property var entry: ({})
    property real dtStart: 0
    property real dtEnd: 0
    property real duration: 0
    property real startOfTheDayInMsec: 0
    property string titleBarText
    property real currentPlayPosition: 0
    property bool externalChangePositionEnabled: true
    // The slider's place (0 to 1) to seek to once the file plays again, or
    // -1: a file played to its end cannot seek until it plays.
    property real pendingPosition: -1
    property alias playerStates: playerStates
    property alias video: video
    property alias slider: slider
    readonly property real sliderFrom: dtStart - startOfTheDayInMsec
    // The event's end as its start plus its duration: an event that runs
    // past midnight keeps an ordered range.
    readonly property real sliderTo: sliderFrom + Math.max(0, dtEnd - dtStart)

    title: titleBarText
    onTitleBarTextChanged: if (window) window.title = titleBarText
    isTitleBar: true
    // A window of its own: made without a parent item, it must not follow one.
    isDetachWindow: true
    initSize: Qt.size(700, 560)
    // The least size at which the picture, the button, both times and the
    // slider keep their places side by side.
    minimumSize: Qt.size(460, 360)
    background: appStyle.backgroundColor



    ArchivePlayerController { id: archivePlayerController }
    ArchiveLocalPlayerController { id: files }

    Item {
        id: playerStates
        state: "play"
        states: [State { name: "default" }, State { name: "play" }, State { name: "paused" }]
        onStateChanged: if (state === "play") eventPlayer.play()
    }

    // Made with a parent and opened as a window at once, the frame's
    // parent given at creation lands after the window took it in.
    function keepInWindow() {
        if (window && parent !== window.contentArea) {
            homeParent = parent
            parent = window.contentArea
            anchors.fill = window.contentArea
        }
    }
    function two(n) { return ("0" + n).slice(-2) }
    function hms(seconds) {
        var s = Math.max(0, Math.floor(seconds))
        return two(Math.floor(s / 3600)) + ":" + two(Math.floor(s / 60) % 60) + ":" + two(s % 60)
    }
    function midnightOf(ms) {
        var d = new Date(ms)
        return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 0, 0, 0, 0).getTime()
    }

    function play() {
        if (playerStates.state !== "play")
            playerStates.state = "play"
        if (video.player.mrl !== "")
            video.player.play()
    }
    function pause() {
        playerStates.state = "paused"
        video.player.pause()
    }
    // A file played to its end leaves the state "play" with nothing
    // playing: Space (or a click on the picture) then plays it again from
    // its start, instead of pausing what no longer plays.
    function togglePlayPause() {
        if (playerStates.state === "play" && video.player.state !== VlcPlayer.Ended)
            pause()
        else
            play()
    }

    onEntryChanged: {
        var row = entry || {}
        titleBarText = qsTr("Event on") + " " + (row.deviceName !== undefined ? "'" + row.deviceName + "'" : "")
        if (row.dtStart !== undefined) {
            var kind = Number(row.type) === 1 ? "<font color='green'>" + qsTr("TMLPS") + "</font>"
                     : Number(row.type) === 2 ? "<font color='red'>" + qsTr("EVENT") + "</font>" : ""
            video.infoText = "<b>[" + files.shortLocalDateTime(Number(row.dtStart)) + "]</b>  " + kind + " "
                             // (the device's name kept on one line where it fits)
                             + (row.deviceName !== undefined ? String(row.deviceName).replace(/ /g, "\u00a0") : "") + "<br> "
                             + (row.detected !== undefined ? globalObjects.utils.serverText(row.detected) : "")
            dtStart = Number(row.dtStart)
            startOfTheDayInMsec = midnightOf(dtStart)
        }
        if (row.dtEnd !== undefined)
            dtEnd = Number(row.dtEnd)
        if (row.duration !== undefined)
            duration = Number(row.duration)
        currentPlayPosition = dtStart - startOfTheDayInMsec
        if (row.filePath !== undefined && String(row.filePath) !== "") {
            if (files.fileIsHere(String(row.filePath))) {
                video.issueText = ""
                video.player.mrl = files.fileUrl(String(row.filePath))
            } else {
                video.player.mrl = ""
                video.issueText = qsTr("This recording lies on the media server's disk and cannot be played on this computer.")
            }
            video.player.stop()
        }
    }
    Component.onCompleted: {
        keepInWindow()
        if (window)
            window.title = titleBarText
        eventPlayer.forceActiveFocus()
        if (playerStates.state === "play")
            play()
    }

    Connections {
        target: video.player
        function onMediaPlayerPositionChanged(p) {
            if (eventPlayer.externalChangePositionEnabled && eventPlayer.pendingPosition < 0)
                eventPlayer.currentPlayPosition = eventPlayer.sliderFrom + (eventPlayer.sliderTo - eventPlayer.sliderFrom) * p
        }
        function onMediaPlayerPlaying() {
            if (eventPlayer.pendingPosition < 0)
                return
            video.player.position = eventPlayer.pendingPosition
            eventPlayer.pendingPosition = -1
            if (playerStates.state !== "play")
                video.player.pause()
        }
    }
    // A connection that is lost (not every failed attempt to connect again):
    // the streams of the media server are gone; a local file plays on.
    Connections {
        target: globalObjects
        function onNetworkConnectionStateChanged() {
            if (globalObjects.networkConnectionState)
                return
            archivePlayerController.clearStreamMap()
            video.player.stop()
            playerStates.state = "default"
        }
    }

    Keys.onSpacePressed: eventPlayer.togglePlayPause()

    Column {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 4
        focus: true
        ArchiveVideo {
            id: video
            objectName: "eventPlayerVideo"
            width: parent.width
            height: parent.height - controls.height - 4
            infoFontSize: 18
            infoWidth: 200
            onClicked: {
                eventPlayer.forceActiveFocus()
                eventPlayer.togglePlayPause()
            }
        }
        Row {
            id: controls
            width: parent.width
            height: 60
            spacing: 6
            VexoToolButton {
                objectName: "eventPlayButton"
                source: "qrc:/img/archive/play.png"
                visible: playerStates.state !== "play"
                onClicked: eventPlayer.play()
            }
            VexoToolButton {
                objectName: "eventPauseButton"
                source: "qrc:/img/archive/pause.png"
                visible: playerStates.state === "play"
                onClicked: eventPlayer.pause()
            }
            Text {
                objectName: "eventElapsedText"
                anchors.verticalCenter: parent.verticalCenter
                text: eventPlayer.hms((slider.value - eventPlayer.sliderFrom) / 1000)
                font.pixelSize: 14
            }
            VexoSlider {
                id: slider
                objectName: "eventSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: controls.width - 60 - 2 * 80 - 4 * controls.spacing
                from: eventPlayer.sliderFrom
                to: eventPlayer.sliderTo
                readonly property real share: to > from ? (value - from) / (to - from) : 0
                onPressedChanged: {
                    if (pressed) {
                        eventPlayer.externalChangePositionEnabled = false
                        video.player.play()
                    } else {
                        eventPlayer.externalChangePositionEnabled = true
                        eventPlayer.currentPlayPosition = value
                        // Held long enough, the clip may have played to its
                        // end: it plays again and seeks (and pauses) then.
                        var s = video.player.state
                        if (s === VlcPlayer.Ended || s === VlcPlayer.Stopped) {
                            eventPlayer.pendingPosition = share
                            video.player.play()
                            return
                        }
                        if (playerStates.state === "play")
                            video.player.play()
                        else
                            video.player.pause()
                        video.player.position = share
                    }
                }
                onMoved: if (pressed) video.player.position = share
            }
            Binding {
                target: slider
                property: "value"
                value: eventPlayer.currentPlayPosition
                when: !slider.pressed
                // While the user drags, the slider keeps the user's value.
                restoreMode: Binding.RestoreBinding
            }
            Text {
                objectName: "eventDurationText"
                anchors.verticalCenter: parent.verticalCenter
                text: eventPlayer.hms(eventPlayer.duration / 1000)
                font.pixelSize: 14
            }
        }
    }
}
