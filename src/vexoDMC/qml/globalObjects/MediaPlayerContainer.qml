import QtQuick 2.15
import QmlVlc 0.1

// The pool of live-video players, one per device, searched linearly. The
// players outlive the tiles that show them; a device's player goes only when
// the device is removed.
QtObject {
    id: container

    property var mediaPlayers: []
    // Makes a player; set by the global objects.
    property var playerComponent: null
    // The player's address of a local file.
    property var fileUrl: function(path) { return "file://" + path }

    signal mediaPlayerInited(var id)
    // A player's stream failed: it could not be opened, or it stopped and
    // could not be opened again.
    signal mediaPlayerFailed(var id)

    function find(id) {
        if (!id)
            return null
        for (var i = 0; i < mediaPlayers.length; ++i)
            if (mediaPlayers[i].id == id)
                return mediaPlayers[i]
        return null
    }
    function stop(id) {
        var player = find(id)
        if (player)
            player.stop()
        return player !== null
    }
    function play(id) {
        var player = find(id)
        if (player)
            player.play()
        return player !== null
    }
    function del(id) {
        var player = find(id)
        if (!player)
            return false
        player.stop()
        mediaPlayers = mediaPlayers.filter(function(p) { return p !== player })
        player.destroy()
        return true
    }
    function playAll() {
        for (var i = 0; i < mediaPlayers.length; ++i)
            if (mediaPlayers[i].mrl !== "")
                mediaPlayers[i].play()
    }
    function stopAll() {
        for (var i = 0; i < mediaPlayers.length; ++i)
            mediaPlayers[i].stop()
    }
    function push(params) {
        var player = find(params.id)
        var isNew = player === null
        if (isNew) {
            player = playerComponent ? playerComponent.createObject(container) : null
            if (!player) {
                console.error("Failed to init media player! RowId='%1'".arg(params.id))
                return null
            }
        }
        for (var key in params) {
            if (key === "fileSdp" || key === "objectName")
                continue
            if (key in player && typeof player[key] !== "function")
                player[key] = params[key]
        }
        if (params.fileSdp !== undefined && params.fileSdp !== null && params.fileSdp !== "") {
            var address = fileUrl(params.fileSdp)
            player.fileSdp = params.fileSdp
            if (player.mrl !== address)
                player.mrl = address
        }
        if (isNew) {
            var made = player
            made.stateChanged.connect(function() {
                if (made.state === VlcPlayer.Error)
                    container.mediaPlayerFailed(made.id)
            })
            var players = mediaPlayers.slice()
            players.push(player)
            mediaPlayers = players
            container.mediaPlayerInited(player.id)
            player.stop()
            if (player.mrl !== "")
                player.play()
        }
        return player
    }
}
