import QtQuick 2.15
import QmlVlc 0.1

// A live-video player of the player pool: the device it plays, the tile that
// shows it and its SDP file.
VlcPlayer {
    property var id: 0
    property string deviceName
    property var tile: null
    property string fileSdp
    property string uniqueKey
}
