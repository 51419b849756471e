import QtQuick 2.15
import VEXO 1.0
import "../misc"
import "../components"

// The objects the main window shares with every page: the colour scheme, the
// helpers, the network state, the shared controllers, the live-video player
// pool and the component factories. After every sign-in it loads the device
// list and asks the media server for a live stream of each enabled device,
// directly or, through the relay, over punched UDP holes.
Item {
    id: globalObjects
    objectName: "globalObjects"
    visible: false

    property VexoAppStyle appStyle: VexoAppStyle {}
    property Utils utils: Utils {}
    property Keyboard keyboard: Keyboard {}
    property Mouse mouse: Mouse {}
    property var drag: null
    // The client's window that last had the focus (null once it is gone):
    // the window a dialog or an editor is opened from.
    property QtObject activeWindow: null
    property var tileGrid: null
    property var locale: Qt.locale("en_US")
    property bool networkConnectionState: false
    // The OAuth client of the YouTube sign-in, read from the client's
    // settings (never written there; empty when unset).
    readonly property string youtubeProgrammSideClientId: SETTINGS.value("youtube/signInClientId", "")
    readonly property string youtubeProgrammSideClientSecret: SETTINGS.value("youtube/signInClientSecret", "")
    // Relay streams by stream key: {"idDevice", "rtpId", "rtcpId"}.
    property var storageOfStreems: ({})
    // Live requests that failed with a "not yet" answer, by device id: the
    // pause before the next attempt and its timer.
    property var sdpRetries: ({})
    readonly property int sdpRetryFirstMs: 2000
    readonly property int sdpRetryLongestMs: 30000
    // The answers after which a live request is asked again later; any other
    // failure (a refusal) ends the attempts for that device.
    readonly property var sdpRetryCodes: [9001, 9003, 1]
    // Why each device's live view does not play, by device id, kept until
    // the next answer for the device: any tile that shows the device later
    // (after a layout change, in a window, enlarged) says it too.
    property var liveIssues: ({})
    // Devices whose live view another connection of the same user took
    // over: asked again only when the user clicks the tile.
    property var viewsTakenElsewhere: ({})
    // An answered stream that shows no picture within this time is told on
    // its tile and asked again.
    property int playWatchMs: 20000
    property var playWatches: ({})
    // Devices whose last live answer was a refusal: a failing player does
    // not ask for them again by itself.
    property var liveRefusals: ({})

    property DeviceController deviceController: DeviceController {
        objectName: "globalDeviceController"
        useTrGetList: true
        ignoreSrUpdated: false
        ignoreSrInserted: false
        property int amoutOfReceivedSaGetList: 0
    }
    property DeviceTypeController deviceTypeController: DeviceTypeController { useTrGetList: true }
    property DeviceRecStateController deviceRecStateController: DeviceRecStateController {
        useTrGetList: true
        ignoreSrUpdated: false
        signal recState(var entry)
    }
    property YoutubeSettingsController youtubeSettingsController: YoutubeSettingsController {}
    property TelegramSettingsController telegramSettingsController: TelegramSettingsController {}
    property OnlineAccessSettingsController onlineAccessSettingsController: OnlineAccessSettingsController {}
    property PeersManagerController peersManagerController: PeersManagerController {}
    property MediaPlayerContainer mediaPlayerContainer: MediaPlayerContainer {
        playerComponent: globalObjects.vexoMediaPlayerComponent
        fileUrl: function(path) { return globalObjects.deviceController.fileUrl(path) }
        onMediaPlayerInited: globalObjects.mediaPlayerInited(id)
        onMediaPlayerFailed: globalObjects.onLivePlayerFailed(id)
    }

    property Component vexoFrameWindowComponent: null
    property Component vexoMediaPlayerComponent: null
    property Component tileComponent: null
    property Component dialog: null

    signal mediaPlayerInited(var id)
    // The reason kept for a device's live view changed (liveIssueOf).
    signal liveIssueChanged(var id)
    // A device is gone (the answer to this client's removal, or the media
    // server's push of a removal from any connection): the pages drop its
    // rows and lines. May come twice for one removal.
    signal deviceRemoved(var id)
    // A device's row came into the list for the first time (a list answer,
    // a refresh after a push, or the answer to this client's create).
    signal deviceAdded(var row)

    // Makes the timer of each live retry (a test puts in one it fires itself).
    property Component retryTimerComponent: Component {
        Timer {
            property var action: null
            repeat: false
            onTriggered: {
                if (action)
                    action()
                destroy()
            }
        }
    }

    Component.onCompleted: {
        vexoFrameWindowComponent = makeComponent("../components/VexoFrameWindow.qml", "vexoFrameWindowComponent")
        vexoMediaPlayerComponent = makeComponent("../components/VexoMediaPlayer.qml", "vexoMediaPlayerComponent")
        tileComponent = makeComponent("../desktop/tiles/Tile.qml", "tileComponent")
        dialog = makeComponent("qrc:/qml/components/VexoDialog.qml", "dialog")
    }

    // A removed device: its live retries, its player and its row go, and
    // the pages are told.
    function forgetDevice(id) {
        clearRetry(id)
        stopPlayWatch(id)
        setLiveIssue(id, "")
        delete viewsTakenElsewhere[String(id)]
        delete liveRefusals[String(id)]
        mediaPlayerContainer.del(id)
        deviceController.originalModel.delRow(String(id))
        deviceRemoved(id)
    }

    // Drops the rows of a list model that belong to the device (by their
    // "rstIDDevice").
    function dropRowsOfDevice(model, id) {
        var rows = model ? model.rows() : []
        for (var i = 0; i < rows.length; ++i)
            if (rows[i].rstIDDevice !== undefined && String(rows[i].rstIDDevice) === String(id))
                model.delRow(String(rows[i].id))
    }

    function makeComponent(url, name) {
        var component = Qt.createComponent(url, Component.PreferSynchronous)
        if (component.status === Component.Ready)
            return component
        console.exception(name + " is not ready!")
        return null
    }

    function openDialog(properties) {
        if (!dialog)
            return null
        var made = dialog.createObject(vexoMainApplicationWindow, properties)
        if (made && made.window) {
            made.window.title = made.title
            if (made.parent !== made.window.contentArea) {
                made.parent = made.window.contentArea
                made.anchors.fill = made.window.contentArea
            }
            // Made while another action runs (a menu's, a table's), the
            // window is shown once that action is over.
            Qt.callLater(function() {
                if (made.window)
                    made.window.visible = true
            })
        }
        return made
    }

    function connectionLostDialog() {
        return openDialog({"title": qsTr("Network error"), "text": qsTr("Connection is lost. Try again later..."),
                           "type": VexoDialog.Alert, "buttons": VexoDialogButtonBox.Ok})
    }

    // Asks for the live stream of one device (direct connection).
    function requestSdp(id) {
        deviceController.trGetSDP({"idDevice": id})
    }

    function getSdpForAll() {
        var rows = deviceController.originalModel.rows()
        for (var i = 0; i < rows.length; ++i)
            if (rows[i].enabled === true)
                requestSdp(rows[i].id)
    }

    // A live stream of a new device: directly, or through the relay's
    // punched peers.
    function startLive(id) {
        delete viewsTakenElsewhere[String(id)]
        delete liveRefusals[String(id)]
        if (!NET.isP2P) {
            requestSdp(id)
            return
        }
        var key = DESKTOP_UTILS.generateUUID()
        var streams = storageOfStreems
        streams[key] = {"idDevice": id, "rtpId": "", "rtcpId": ""}
        storageOfStreems = streams
        allocatePairPeers(key)
    }

    function allocatePairPeers(streamKey) {
        var params = {"udpResolverAddress": SETTINGS.value("p2pServer/ip"),
                      "udpResolverPort": SETTINGS.value("p2pServer/udpResolverPort"),
                      "streamKey": streamKey}
        peersManagerController.lockMutexPortAllocator()
        var rtpId = ""
        var rtcpId = ""
        try {
            var rtpParams = Object.assign({"portType": "rtp"}, params)
            rtpId = peersManagerController.allocatePeer(rtpParams)
            var rtp = peersManagerController.peer(rtpId)
            var rtcpParams = Object.assign({"portType": "rtcp",
                                            "yourLocalPort": Number(rtp.yourLocalPort) + 1}, params)
            rtcpId = peersManagerController.allocatePeer(rtcpParams)
        } finally {
            peersManagerController.unLockMutexPortAllocator()
        }
        if (rtpId !== "")
            peersManagerController.resolveGlobalAddress(rtpId)
        if (rtcpId !== "")
            peersManagerController.resolveGlobalAddress(rtcpId)
    }

    // A device's kept reason: a text, or a function that makes it, so that
    // the reason is said again in the language shown when that changes.
    function setLiveIssue(id, text) {
        var key = String(id)
        var now = liveIssues[key] || ""
        if (now === text)
            return
        if (text === "")
            delete liveIssues[key]
        else
            liveIssues[key] = text
        liveIssueChanged(id)
    }
    function liveIssueOf(id) {
        var issue = liveIssues[String(id)] || ""
        return typeof issue === "function" ? issue() : issue
    }
    // A change of language: every tile is told its kept reason again, in
    // the new language.
    Connections {
        target: TR
        function onRetranslated() {
            for (var key in globalObjects.liveIssues)
                globalObjects.liveIssueChanged(key)
        }
    }
    function viewTakenElsewhere(id) {
        return viewsTakenElsewhere[String(id)] === true
    }

    // The media server ended this connection's view of a device because
    // another connection of the same user asked for it: the player stops,
    // nothing is asked again by itself, and the tile says why.
    function onLiveViewEnded(push) {
        var id = push.deviceID
        if (id === undefined || id === null)
            return
        clearRetry(id)
        stopPlayWatch(id)
        mediaPlayerContainer.stop(id)
        if (push.reason === "replaced") {
            viewsTakenElsewhere[String(id)] = true
            setLiveIssue(id, function() {
                return qsTr("This camera is now watched from another place of the same user. Click the tile to watch it here.")
            })
        } else {
            setLiveIssue(id, function() { return qsTr("The media server ended the live view") })
        }
    }
    // A click on the tile of a view taken over elsewhere takes it back.
    function takeViewBack(id) {
        if (!viewTakenElsewhere(id))
            return false
        setLiveIssue(id, "")
        startLive(id)
        return true
    }

    function stopPlayWatch(id) {
        var watch = playWatches[String(id)]
        if (!watch)
            return
        delete playWatches[String(id)]
        watch.destroy()
    }
    // An answered stream must play: once the watch time has passed without
    // a picture the stream is asked again, and the tile says so unless the
    // answer told why the camera fails (that reason stays on the tile).
    function startPlayWatch(id, cameraFails) {
        stopPlayWatch(id)
        var watch = retryTimerComponent.createObject(globalObjects, {"interval": playWatchMs})
        watch.action = function() {
            if (globalObjects.playWatches[String(id)] !== watch)
                return
            delete globalObjects.playWatches[String(id)]
            var player = mediaPlayerContainer.find(id)
            if (!player || player.state === 3 || !globalObjects.networkConnectionState
                    || globalObjects.viewTakenElsewhere(id))
                return
            if (!cameraFails)
                globalObjects.setLiveIssue(id, function() {
                    return qsTr("The live stream was answered, but no picture arrives. Asking again...")
                })
            globalObjects.scheduleRetry(id)
        }
        watch.start()
        playWatches[String(id)] = watch
    }

    // A device's stream failed in its player. A stream just answered is
    // left to its play watch, a refused one stays refused. One that played
    // and then stopped for good (the camera or the link went away, and
    // playing it again found nothing) is asked again, after the pauses of a
    // failed request: the answers say why it does not play, and the stream
    // plays once the camera is back.
    function onLivePlayerFailed(id) {
        var retry = sdpRetries[id]
        if (playWatches[String(id)] || (retry && retry.timer) || liveRefusals[String(id)]
                || !networkConnectionState || viewTakenElsewhere(id))
            return
        var model = deviceController.originalModel
        var at = model.findId(String(id))
        if (at < 0 || model.originalData(at).enabled !== true)
            return
        scheduleRetry(id)
    }

    function clearRetry(id) {
        var retry = sdpRetries[id]
        if (!retry)
            return
        if (retry.timer)
            retry.timer.destroy()
        delete sdpRetries[id]
    }

    // Why the media server cannot open a device's camera and since when, as
    // a live answer tells it (local time; the date too when not today);
    // empty when the answer tells no such failure.
    function sourceIssueText(answer) {
        var kind = answer.sourceError
        if (kind === undefined || kind === null || kind === "")
            return ""
        var why
        if (kind === "unreachable")
            why = qsTr("Camera not reachable")
        else if (kind === "refused")
            why = qsTr("Camera refused the connection")
        else if (kind === "unauthorized")
            why = qsTr("Wrong camera login")
        else
            why = qsTr("Camera error: %1").arg(String(answer.sourceErrorText || ""))
        var since = Number(answer.sourceErrorSince)
        if (!(since > 0))
            return why
        var at = new Date(since)
        var when = at.toDateString() === new Date().toDateString() ? Qt.formatTime(at, "hh:mm")
                                                                  : Qt.formatDateTime(at, "dd.MM.yyyy hh:mm")
        return why + "\n" + qsTr("since %1").arg(when)
    }

    // Why the media server refused a live view for good (a refusal, not a
    // "not yet" answer).
    function refusalText(code) {
        if (code === 4000)
            return qsTr("Live view refused: too many live views are open for this user or on the media server")
        if (code === 9002)
            return qsTr("Live view refused: the camera is switched off")
        if (code === 9000)
            return qsTr("Live view refused: the camera is not on the media server")
        return qsTr("Live view refused by the media server (code %1)").arg(code)
    }

    // A failed live answer: "not yet" answers are asked again after a pause
    // that doubles up to its longest; refusals end the attempts, and the
    // tile says why. The tile tells why the camera fails when the answer
    // says it.
    function onLiveRequestFailed(answer) {
        var id = answer.requestParams ? answer.requestParams.idDevice : undefined
        if (id === undefined || id === null)
            return
        var code = Number(answer.ERRCODE)
        var refused = sdpRetryCodes.indexOf(code) < 0
        setLiveIssue(id, function() {
            var why = sourceIssueText(answer)
            if (refused)
                why = why === "" ? refusalText(code) : refusalText(code) + "\n" + why
            return why
        })
        stopPlayWatch(id)
        if (refused) {
            liveRefusals[String(id)] = true
            clearRetry(id)
            return
        }
        scheduleRetry(id)
    }

    // The next attempt of a device's live request, after a pause that
    // doubles up to its longest.
    function scheduleRetry(id) {
        var retry = sdpRetries[id]
        var delay = retry ? Math.min(retry.delay * 2, sdpRetryLongestMs) : sdpRetryFirstMs
        if (retry && retry.timer)
            retry.timer.destroy()
        var timer = retryTimerComponent.createObject(globalObjects, {"interval": delay})
        timer.action = function() {
            var pending = globalObjects.sdpRetries[id]
            if (pending)
                pending.timer = null
            if (globalObjects.networkConnectionState)
                globalObjects.startLive(id)
        }
        timer.start()
        sdpRetries[id] = {"delay": delay, "timer": timer}
    }

    // One row of the device list (a list answer's, or a create answer's):
    // the row is in the list before the player pool is touched; a new
    // enabled device, a changed source or a device switched on asks for its
    // stream, a device switched off stops its player.
    function takeDeviceRow(row) {
        var model = deviceController.originalModel
        var at = model.findId(String(row.id))
        var old = at >= 0 ? model.originalData(at) : null
        model.addRow(row)
        mediaPlayerContainer.push({"id": row.id, "deviceName": row.deviceName,
                                   "deviceType": row.deviceType, "tileIndex": row.tileIndex})
        if (!old)
            deviceAdded(row)
        if (!old) {
            if (row.enabled === true)
                startLive(row.id)
        } else if (row.source !== undefined && row.source !== old.source && row.enabled === true) {
            startLive(row.id)
        } else if (row.enabled === true && old.enabled !== true) {
            startLive(row.id)
        } else if (row.enabled === false && old.enabled !== false) {
            clearRetry(row.id)
            stopPlayWatch(row.id)
            mediaPlayerContainer.stop(row.id)
        }
    }

    function playAnswer(answer) {
        var path = deviceController.createSDPFile(answer)
        var id = answer.requestParams ? answer.requestParams.idDevice : answer.id
        if (path === "") {
            setLiveIssue(id, function() { return qsTr("The stream description could not be written") })
            return
        }
        clearRetry(id)
        delete viewsTakenElsewhere[String(id)]
        delete liveRefusals[String(id)]
        var params = {"id": answer.id, "fileSdp": path}
        mediaPlayerContainer.push(params)
        var cameraFails = sourceIssueText(answer) !== ""
        setLiveIssue(id, cameraFails ? function() { return sourceIssueText(answer) } : "")
        mediaPlayerContainer.stop(id)
        mediaPlayerContainer.play(id)
        startPlayWatch(id, cameraFails)
    }

    Connections {
        target: NET
        function onConnectionState(isConnected) {
            globalObjects.networkConnectionState = isConnected
            if (!isConnected && NET.amountAuthorizedConnections > 0)
                mediaPlayerContainer.stopAll()
        }
        function onAmountAuthorizedConnectionsChanged(amount) {
            if (amount <= 0)
                return
            if (amount > 1) {
                // A new session: views taken over before it are asked again.
                viewsTakenElsewhere = ({})
                mediaPlayerContainer.stopAll()
                mediaPlayerContainer.playAll()
                if (!NET.isP2P)
                    getSdpForAll()
            }
            if (amount === 1)
                youtubeSettingsController.trInfo({})
            if (!NET.isAdmin)
                deviceController.trSyncData({})
            deviceTypeController.trGetList({})
            deviceController.trGetList({"order": {"tileIndex": "ASC"}})
        }
    }

    Connections {
        target: deviceController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== deviceController.objectNumber || answer.RES !== true)
                return
            var entries = answer.entries || []
            for (var i = 0; i < entries.length; ++i)
                takeDeviceRow(entries[i])
            deviceController.amoutOfReceivedSaGetList += 1
            if (deviceController.amoutOfReceivedSaGetList === 1)
                deviceRecStateController.trGetList({})
        }
        function onSaGetSDP(answer) {
            if (answer.RES !== true) {
                onLiveRequestFailed(answer)
                return
            }
            playAnswer(answer)
        }
        // Through the relay a "not yet" answer (a camera whose picture is not
        // there yet) is asked again like a direct one, over new holes.
        function onSaGetSDPP2P(answer) {
            if (answer.RES !== true) {
                onLiveRequestFailed(answer)
                return
            }
            playAnswer(answer)
        }
        // A device this client added: its row goes into the list before its
        // player is made and its stream asked for, so the grid finds the row
        // when the player is announced. When the refreshed list came first,
        // the stream is already asked for.
        function onSaCreate(answer) {
            if (answer.RES !== true || !answer.entry || answer.entry.id === undefined)
                return
            if (deviceController.originalModel.findId(String(answer.entry.id)) >= 0)
                return
            takeDeviceRow(answer.entry)
        }
        function onSrLiveViewEnded(push) { globalObjects.onLiveViewEnded(push) }
        function onSaRemove(answer) {
            if (answer.RES !== true) {
                openDialog({"title": qsTr("Remove error"), "text": qsTr("Failed to remove device"),
                            "explanation": answer.error !== undefined ? String(answer.error) : "",
                            "type": VexoDialog.Alert, "buttons": VexoDialogButtonBox.Ok})
                return
            }
            var id = answer.requestParams && answer.requestParams.values ? answer.requestParams.values.id
                                                                         : undefined
            if (id === undefined)
                return
            globalObjects.forgetDevice(id)
        }
        function onSrRemoved(push) {
            if (push.entry && push.entry.id !== undefined)
                globalObjects.forgetDevice(push.entry.id)
        }
    }

    Connections {
        target: peersManagerController
        function onConnectionEstablishedSignal(params) {
            var stream = globalObjects.storageOfStreems[params.streamKey]
            if (!stream)
                return
            if (params.portType === "rtp")
                stream.rtpId = params.yourSocketId
            else if (params.portType === "rtcp")
                stream.rtcpId = params.yourSocketId
            if (stream.rtpId === "" || stream.rtcpId === "")
                return
            var fields = ["yourGlobalIp", "yourGlobalPort", "yourLocalIp", "yourLocalPort", "remoteGlobalIp",
                          "remoteGlobalPort", "remoteLocalIp", "remoteLocalPort"]
            function pick(peer) {
                var out = {}
                for (var i = 0; i < fields.length; ++i)
                    out[fields[i]] = peer[fields[i]]
                return out
            }
            var rtp = pick(peersManagerController.peer(stream.rtpId))
            var rtcp = pick(peersManagerController.peer(stream.rtcpId))
            if (stream.idDevice !== undefined)
                deviceController.trGetSDPP2P({"idDevice": stream.idDevice, "rtp": rtp, "rtcp": rtcp})
            peersManagerController.deallocatePeer(stream.rtpId)
            peersManagerController.deallocatePeer(stream.rtcpId)
        }
    }

    Connections {
        target: deviceTypeController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== deviceTypeController.objectNumber || answer.RES !== true)
                return
            var entries = answer.entries || []
            for (var i = 0; i < entries.length; ++i)
                deviceTypeController.originalModel.addRow(entries[i])
        }
    }
    Connections {
        target: deviceRecStateController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== deviceRecStateController.objectNumber || answer.RES !== true)
                return
            var entries = answer.entries || []
            for (var i = 0; i < entries.length; ++i) {
                deviceRecStateController.originalModel.addRow(entries[i])
                deviceRecStateController.recState(entries[i])
            }
        }
    }
    Connections {
        target: youtubeSettingsController
        function onSaInfo(answer) { globalObjects.keepSettings(youtubeSettingsController, answer, false) }
    }
    Connections {
        target: telegramSettingsController
        function onSaInfo(answer) { globalObjects.keepSettings(telegramSettingsController, answer, true) }
    }
    Connections {
        target: onlineAccessSettingsController
        function onSaInfo(answer) { globalObjects.keepSettings(onlineAccessSettingsController, answer, true) }
    }
    function keepSettings(controller, answer, needsEntry) {
        if (answer.RES !== true || (needsEntry && !answer.entry) || !answer.entry)
            return
        controller.originalModel.addRow(answer.entry)
        controller.originalModel.dataAtLeastLoaded = true
    }
}
