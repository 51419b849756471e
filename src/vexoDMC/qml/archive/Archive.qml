import QtQuick 2.15
import QtQuick.Controls 1.4 as Controls1
import QtQuick.Layouts 1.15
import QmlVlc 0.1
import VEXO 1.0
import "../components"

// The archive page: one day's recordings of every device on a timeline, and
// the player above it that plays the recorded file covering the cursor and
// goes on into the following recordings.
VexoFrame {
    id: archive
    objectName: "archivePage"
    background: "#e6e6e6"
    property var url
    property var initProperties

    property var dateRange: dayRange(new Date())
    property var mediator: ({})
    property bool needSelectFirstEntry: false
    property bool externalChangePositionEnabled: true
    property bool archiveLoaded: false
    property alias playerStates: playerStates
    readonly property string playerState: playerStates.state
    property alias archiveController: archiveController
    property alias localPlayerController: localPlayerController
    property alias videoLineListController: videoLineListController
    property alias timeLine: timeLine
    property alias video: video
    property alias toolBarItem: toolBar
    // Position to seek to once the player has opened a new file (-1: none).
    property real pendingPosition: -1
    // Archive list answers handled (for tests and waiting views).
    property int amountOfArchiveAnswers: 0
    // Another day was chosen: its recordings are awaited, nothing plays.
    property bool awaitingDay: false

    toolBar: ArchiveToolBar {
        id: toolBar
        archive: archive
        productName: vexoMainApplicationWindow.appName
        productVersion: vexoMainApplicationWindow.appStringVer
        productUrl: vexoMainApplicationWindow.webSiteUrl
    }

    Item {
        id: playerStates
        state: "default"
        states: [State { name: "default" }, State { name: "play" }, State { name: "paused" }]
        onStateChanged: timeLine.enableMoveSliderPositionToStart = state === "play"
    }

    ArchiveController {
        id: archiveController
        useTrGetList: true
        autoUpdate: true
        autoUpdateInterval: 60
        ignoreSrUpdated: true
        ignoreSrInserted: true
    }
    ArchiveLocalPlayerController { id: localPlayerController }
    VideoLineListController { id: videoLineListController }
    DeviceController { id: pageDeviceController }

    // While not playing, a chosen moment shows its picture: the player runs
    // muted until the picture of that moment is drawn and pauses there.
    Timer {
        id: firstFrameTimer
        interval: 1500
        repeat: false
        // A file still opening (a busy computer may take longer than the
        // wait) has not sought to the moment yet: the wait starts again,
        // and again from the seek once it plays. A seek not yet done (the
        // pictures drawn are still those before the moment) is waited for
        // again too, up to stillWaitsLeft more times; then the player
        // pauses where it is.
        onTriggered: {
            var s = video.player.state
            var behind = s === VlcPlayer.Playing && archive.stillTimeMs >= 0
                    && video.player.time < archive.stillTimeMs - 400
            if (archive.pendingPosition >= 0 && s !== VlcPlayer.Ended && s !== VlcPlayer.Error) {
                restart()
            } else if (behind && archive.stillWaitsLeft > 0) {
                archive.stillWaitsLeft -= 1
                restart()
            } else {
                archive.holdStill()
            }
        }
    }
    // How many more times firstFrameTimer waits for a moment's picture.
    property int stillWaitsLeft: 0
    // The time in the file (ms) whose picture is awaited, or -1.
    property real stillTimeMs: -1
    function holdStill() {
        firstFrameTimer.stop()
        stillTimeMs = -1
        if (playerStates.state !== "play") {
            video.player.pause()
            video.player.audio.mute = false
        }
    }

    function dayRange(day) {
        var start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 0, 0, 0, 0)
        var end = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 23, 59, 59, 999)
        return {"dtStart": start.getTime(), "dtEnd": end.getTime()}
    }
    function isEmpty(o) { return o === undefined || o === null || Object.keys(o).length === 0 }
    function currentPositionInEpoch() { return dateRange.dtStart + timeLine.currentPosition * 1000 }
    function epoch2timeLinePosition(value) { return (value - dateRange.dtStart) / 1000 }
    function selectedDeviceId() {
        var i = timeLine.mainCurrentIndex
        if (i < 0 || i >= timeLine.lines.length)
            return -1
        return Number(timeLine.lines[i].rstIDDevice)
    }

    function makeRequestForArchive(extra) {
        try {
            var g1 = {"condition": "and", "expressions": [
                {"role": "dtStart", "operation": ">=", "value": dateRange.dtStart, "condition": "and"},
                {"role": "dtStart", "operation": "<=", "value": dateRange.dtEnd, "condition": "and"},
                {"role": "final", "operation": "=", "value": true, "condition": "and"}]}
            var g2 = toolBar.longTimelapse
                ? {"condition": "and", "expressions": [{"role": "type", "operation": "=", "value": 3, "condition": "and"}]}
                : {"condition": "and", "expressions": [{"role": "type", "operation": "=", "value": 1, "condition": "or"},
                                                       {"role": "type", "operation": "=", "value": 2, "condition": "or"}]}
            var request = {"where": [g1, g2]}
            if (extra)
                for (var key in extra)
                    request[key] = extra[key]
            archiveController.trGetList(request)
        } catch (error) {
            console.error("Archive.makeRequestForArchive: " + error)
        }
    }

    // Nothing of the day left plays: the player stops and is emptied.
    function emptyPlayer() {
        firstFrameTimer.stop()
        stillTimeMs = -1
        timeLine.nextPosition = -1
        pendingPosition = -1
        timeLine.localInterval = {}
        video.player.stop()
        video.player.mrl = ""
        video.issueText = ""
        video.infoText = ""
    }

    onDateRangeChanged: {
        emptyPlayer()
        awaitingDay = true
        if (!globalObjects.networkConnectionState)
            return
        makeRequestForArchive({"_dateRangeChanged": true})
        archiveController.removeParamFromTrGetListParams("_dateRangeChanged")
    }

    function play() {
        // Nothing prepared (the cursor rests in a gap it was not pressed
        // in): the recording at or after the cursor, as a press there
        // would find; none on the line says so and nothing starts.
        if (video.player.mrl === "") {
            initVideoForLocalMode()
            if (video.player.mrl === "") {
                if (video.issueText === "" && selectedDeviceId() >= 1)
                    video.issueText = qsTr("No recording follows the cursor on this line.")
                timeLine.autoPlayOnChangeIndex = false
                playerStates.state = "paused"
                return
            }
        }
        timeLine.autoPlayOnChangeIndex = true
        playerStates.state = "play"
        firstFrameTimer.stop()
        stillTimeMs = -1
        video.player.audio.mute = false
        if (video.player.mrl !== "")
            video.player.play()
    }
    function pause() {
        timeLine.autoPlayOnChangeIndex = false
        playerStates.state = "paused"
        video.player.pause()
    }
    function togglePlayPause() {
        if (playerStates.state === "play")
            pause()
        else
            play()
    }

    // Prepares the player for the recording `interval` at the moment `m`
    // (milliseconds since the epoch).
    function preparePlayer(interval, m) {
        if (!interval.filePath)
            return
        timeLine.localInterval = interval
        if (!localPlayerController.fileIsHere(interval.filePath)) {
            video.player.stop()
            video.player.mrl = ""
            video.issueText = qsTr("This recording lies on the media server's disk and cannot be played on this computer.")
            return
        }
        video.issueText = ""
        var span = interval.dtEnd - interval.dtStart
        var position = span > 0 ? Math.max(0, Math.min(1, (m - interval.dtStart) / span)) : 0
        var url = localPlayerController.fileUrl(interval.filePath)
        var player = video.player
        if (player.mrl !== url || (player.state !== VlcPlayer.Playing && player.state !== VlcPlayer.Paused)) {
            player.mrl = url
            pendingPosition = position
        } else {
            player.position = position
        }
        if (playerStates.state !== "play")
            player.audio.mute = true
        player.play()
        if (playerStates.state !== "play") {
            stillTimeMs = Math.max(0, m - interval.dtStart)
            stillWaitsLeft = 20
            firstFrameTimer.restart()
        }
    }

    function initVideoForLocalMode() {
        firstFrameTimer.stop()
        stillTimeMs = -1
        timeLine.nextPosition = -1
        var device = selectedDeviceId()
        if (!(device >= 1))
            return
        var t = currentPositionInEpoch()
        var interval = localPlayerController.findInterval(device, t)
        if (!isEmpty(interval)) {
            preparePlayer(interval, t)
            var a = localPlayerController.findInterval(device, interval.dtEnd + 1)
            var b = localPlayerController.findNearestRightBoundInterval(device, interval.dtEnd)
            var c = localPlayerController.findNearestRightBoundInterval(device, t)
            var next
            if (!isEmpty(c) && c.type === 2 && !isEmpty(a) && interval.dtEnd >= c.dtStart) {
                next = c.dtStart
            } else if (!isEmpty(a) && !isEmpty(b)) {
                if (a.dtStart < b.dtStart)
                    next = interval.dtEnd + 1
                else if (a.dtStart > b.dtStart)
                    next = b.dtStart
                else
                    next = interval.dtEnd >= a.dtStart ? interval.dtEnd + 1 : a.dtStart
            } else if (!isEmpty(c)) {
                next = c.dtStart
            }
            if (next !== undefined)
                timeLine.nextPosition = epoch2timeLinePosition(next)
        } else {
            interval = localPlayerController.findNearestRightBoundInterval(device, t)
            if (!isEmpty(interval)) {
                preparePlayer(interval, interval.dtStart)
                timeLine.currentPosition = epoch2timeLinePosition(interval.dtStart)
                var same = localPlayerController.findNearestRightBoundInterval(device, currentPositionInEpoch())
                if (!isEmpty(same))
                    timeLine.nextPosition = epoch2timeLinePosition(same.dtStart)
            } else {
                video.player.stop()
                video.player.mrl = ""
                video.issueText = ""
                timeLine.localInterval = {}
            }
        }
        video.infoText = interval && interval.filePath !== undefined ? JSON.stringify(String(interval.filePath)) : ""
    }

    Connections {
        target: video.player
        // The first picture near the awaited moment, after the seek to it.
        function onFrameReady() {
            if (archive.stillTimeMs >= 0 && archive.pendingPosition < 0
                    && Math.abs(video.player.time - archive.stillTimeMs) < 400)
                archive.holdStill()
        }
        function onMediaPlayerPlaying() {
            if (archive.pendingPosition >= 0) {
                video.player.position = archive.pendingPosition
                archive.pendingPosition = -1
                if (archive.stillTimeMs >= 0)
                    firstFrameTimer.restart()
            }
        }
        function onMediaPlayerPositionChanged(p) {
            if (!archive.externalChangePositionEnabled || !timeLine.positionReportsEnabled || archive.pendingPosition >= 0)
                return
            var interval = timeLine.localInterval
            if (!(p > 0) || archive.isEmpty(interval))
                return
            var value = (interval.dtStart - archive.dateRange.dtStart + p * (interval.dtEnd - interval.dtStart)) / 1000
            if (value < 0 || value >= timeLine.contentWidthInSec)
                return
            timeLine.currentPosition = value
            if (playerStates.state === "play" && timeLine.nextPosition !== -1 && timeLine.currentPosition > timeLine.nextPosition)
                archive.initVideoForLocalMode()
        }
        function onStateChanged() {
            // The stop of the previous file while a new one opens is no end of playback.
            if (archive.pendingPosition >= 0)
                return
            var s = video.player.state
            if (playerStates.state === "play" && (s === VlcPlayer.Stopped || s === VlcPlayer.Ended)
                    && timeLine.nextPosition !== -1) {
                timeLine.currentPosition = timeLine.nextPosition
                archive.initVideoForLocalMode()
            }
        }
    }

    Connections {
        target: timeLine
        function onMainCurrentIndexChanged() {
            archive.initVideoForLocalMode()
            if (timeLine.autoPlayOnChangeIndex)
                archive.play()
        }
        function onCursorSetByUser() {
            archive.initVideoForLocalMode()
            if (playerStates.state === "play")
                archive.play()
        }
        function onTogglePlayPause() { archive.togglePlayPause() }
        function onDeviceDoubleClicked() { archive.play() }
    }
    Connections {
        target: timeLine.deviceColumn
        function onActiveFocusChanged() {
            if (!timeLine.deviceColumn.activeFocus && archive.window === null && Qt.application.active
                    && playerStates.state === "play")
                archive.pause()
        }
    }

    Connections {
        target: toolBar.calendarButton
        ignoreUnknownSignals: true
        function onSelectedDateChanged() { archive.dateRange = archive.dayRange(toolBar.calendarButton.selectedDate) }
    }

    Connections {
        target: NET
        function onAmountAuthorizedConnectionsChanged(amount) { if (amount > 0) archive.makeRequestForArchive({}) }
    }

    // Device lines from the device list answers of the global device item.
    function sortLines(lines) {
        lines.sort(function(a, b) { return String(a.deviceName).localeCompare(String(b.deviceName)) })
        return lines
    }
    // The names of known lines from changed device rows (a rename pushed
    // by the media server); the selected line stays selected.
    function renameLines(entries) {
        var lines = timeLine.lines.slice()
        var renamed = false
        for (var i = 0; i < entries.length; ++i) {
            var row = entries[i]
            if (row.deviceName === undefined)
                continue
            for (var j = 0; j < lines.length; ++j) {
                if (String(lines[j].id) !== String(row.id) || lines[j].deviceName === row.deviceName)
                    continue
                var line = Object.assign({}, lines[j])
                line.deviceName = row.deviceName
                lines[j] = line
                videoLineListController.originalModel.updateValue(String(row.id), "deviceName", row.deviceName)
                renamed = true
            }
        }
        if (!renamed)
            return
        var selectedId = selectedDeviceId()
        timeLine.lines = sortLines(lines)
        for (var k = 0; k < timeLine.lines.length; ++k)
            if (Number(timeLine.lines[k].rstIDDevice) === selectedId)
                timeLine.mainCurrentIndex = k
    }

    // A line for each device row (a known line is made anew); the selected
    // line stays selected. `knownToo` false: rows with a line are left as
    // they are.
    function takeLines(entries, knownToo) {
        var selectedId = selectedDeviceId()
        var lines = timeLine.lines.slice()
        var now = Date.now()
        var added = false
        var proxy = videoLineListController.proxyModel
        proxy.beginPrepare()
        for (var i = 0; i < entries.length; ++i) {
            var row = entries[i]
            var at = -1
            for (var j = 0; j < lines.length; ++j)
                if (String(lines[j].id) === String(row.id))
                    at = j
            if (at >= 0 && !knownToo)
                continue
            var line = {"id": row.id, "rstIDDevice": row.id,
                        "deviceName": row.deviceName !== undefined ? row.deviceName : "n/a",
                        "dtUpdate": now, "dtInsert": now, "modelOfArchiveLine": []}
            videoLineListController.originalModel.addRow(line)
            if (at >= 0)
                lines[at] = line
            else
                lines.push(line)
            added = true
        }
        proxy.endPrepare()
        if (!added && !knownToo)
            return
        timeLine.lines = sortLines(lines)
        if (selectedId >= 1) {
            for (var k = 0; k < timeLine.lines.length; ++k)
                if (Number(timeLine.lines[k].rstIDDevice) === selectedId)
                    timeLine.mainCurrentIndex = k
        } else if (archiveLoaded && timeLine.lines.length > 0) {
            // The day's recordings came before the lines: the first line as after that answer.
            timeLine.mainCurrentIndex = 0
        }
    }

    Connections {
        target: pageDeviceController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== globalObjects.deviceController.objectNumber || answer.RES !== true)
                return
            var first = answer._request === undefined
            var inserted = answer._request !== undefined && String(answer._request).indexOf("srInserted") >= 0
            if (first || inserted) {
                archive.takeLines(answer.entries || [], true)
                archive.makeRequestForArchive({})
            } else {
                archive.renameLines(answer.entries || [])
            }
            pageDeviceController.proxyModel.sortRows("deviceName", Qt.AscendingOrder)
            videoLineListController.proxyModel.sortRows("deviceName", Qt.AscendingOrder)
        }
        function onSaCreate(answer) { archive.needSelectFirstEntry = true }
    }

    // A removed camera (this client's removal or another's, pushed): its
    // line, its recordings' rows and bars go, and its file stops playing.
    function dropDevice(removedId) {
        var id = String(removedId)
        var wasSelected = String(selectedDeviceId()) === id
        var known = timeLine.lines.some(function(l) { return String(l.id) === id })
        globalObjects.dropRowsOfDevice(archiveController.originalModel, id)
        if (timeLine.barsByDevice[id] !== undefined) {
            var bars = timeLine.barsByDevice
            delete bars[id]
            timeLine.barsByDevice = bars
        }
        if (!known)
            return
        if (wasSelected)
            emptyPlayer()
        videoLineListController.originalModel.delRow(id)
        timeLine.lines = timeLine.lines.filter(function(l) { return String(l.id) !== id })
        timeLine.mainCurrentIndex = timeLine.lines.length > 0 ? 0 : -1
    }
    Connections {
        target: globalObjects
        function onDeviceRemoved(id) { archive.dropDevice(id) }
        // Every device the client lists has its line at once, also one whose
        // row came only with the answer to this client's create (the
        // refresh after the media server's notice then brings nothing new).
        function onDeviceAdded(row) { archive.takeLines([row], false) }
    }

    Connections {
        target: archiveController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== archiveController.objectNumber || answer.RES !== true)
                return
            var wasLoaded = archive.archiveLoaded
            var bars = answer._doNotClearModel === true ? timeLine.barsByDevice : {}
            if (answer._doNotClearModel !== true) {
                localPlayerController.clearAllMaps()
                var model = videoLineListController.originalModel
                for (var i = 0; i < timeLine.lines.length; ++i)
                    model.updateValue(String(timeLine.lines[i].id), "dtUpdate", Date.now())
            }
            var mediator = {}
            if (answer.entries) {
                archive.mediator = {}
                for (var e = 0; e < answer.entries.length; ++e) {
                    var row = answer.entries[e]
                    archiveController.originalModel.addRow(row)
                    var bar = {"type": Number(row.type), "id": row.id,
                               "xOffset": Number(row.xOffset) / 1000, "duration": Number(row.duration) / 60000}
                    var device = String(row.rstIDDevice)
                    if (!mediator[device])
                        mediator[device] = []
                    mediator[device].push(bar)
                    localPlayerController.addItem(row)
                }
                archive.mediator = mediator
                // A known row replaces its bar: a refresh never draws a bar twice.
                for (var d in mediator) {
                    if (!bars[d])
                        bars[d] = {}
                    for (var n = 0; n < mediator[d].length; ++n)
                        bars[d][String(mediator[d][n].id)] = mediator[d][n]
                }
            }
            timeLine.barsByDevice = bars
            // Each line row holds its bars as text.
            var lineModel = videoLineListController.originalModel
            for (var l = 0; l < timeLine.lines.length; ++l) {
                var lineRow = timeLine.lines[l]
                if (answer._doNotClearModel !== true || mediator[String(lineRow.rstIDDevice)] !== undefined)
                    lineModel.updateValue(String(lineRow.id), "modelOfArchiveLine",
                                          JSON.stringify(timeLine.barsOf(lineRow.rstIDDevice)))
            }
            archive.archiveLoaded = true
            if (archive.awaitingDay) {
                // The chosen day's recording at the cursor, if any; a day
                // without one leaves the player stopped and empty.
                archive.awaitingDay = false
                archive.initVideoForLocalMode()
                if (video.player.mrl === "" && playerStates.state === "play") {
                    timeLine.autoPlayOnChangeIndex = false
                    playerStates.state = "paused"
                }
            }
            archive.amountOfArchiveAnswers += 1
            if (archive.needSelectFirstEntry || !wasLoaded) {
                archive.needSelectFirstEntry = false
                if (timeLine.lines.length > 0 && timeLine.mainCurrentIndex !== 0)
                    timeLine.mainCurrentIndex = 0
            }
        }
    }

    // The timeline keeps room for its scale, its scroll bar and two device
    // lines, however low the page: the player gives way first.
    readonly property int timeLineMinimumHeight: timeLine.scaleHeight + timeLine.scrollBarWidth
                                                 + 2 * timeLine.lineHeight
    // The player's height in a split of the given height (the page below its
    // tool bar): the timeline keeps room for two lines under it.
    function videoHeightFor(splitHeight) {
        return Math.max(0, Math.min(Math.round(splitHeight * 0.7), splitHeight - 10 - timeLineMinimumHeight))
    }

    Controls1.SplitView {
        id: split
        anchors.fill: parent
        orientation: Qt.Vertical
        handleDelegate: Rectangle { height: 10; color: "#c3c3c3" }
        ArchiveVideo {
            id: video
            objectName: "archiveVideo"
            height: archive.videoHeightFor(split.height)
            onClicked: archive.togglePlayPause()
        }
        TimeLineBox {
            id: timeLine
            archive: archive
            Layout.minimumHeight: archive.timeLineMinimumHeight
        }
        onHeightChanged: video.height = archive.videoHeightFor(height)
    }
}
