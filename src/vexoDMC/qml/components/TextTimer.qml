import QtQuick 2.15

// A running clock: counts seconds once a second from a start offset and
// shows mm:ss, or hh:mm:ss once an hour is reached.
Rectangle {
    id: clock

    property int count: 0
    readonly property bool running: ticker.running
    property font font: Qt.font({"pixelSize": 16})
    readonly property string text: format(count)

    color: Qt.rgba(0, 0, 0, 0.5)
    radius: 4
    implicitWidth: metrics.width * 1.2
    implicitHeight: metrics.height * 1.2
    width: implicitWidth
    height: implicitHeight

    function pad(value, width) {
        var text = String(value)
        while (text.length < width)
            text = "0" + text
        return text
    }

    function format(seconds) {
        var hours = Math.floor(seconds / 3600)
        var minutes = Math.floor((seconds % 3600) / 60)
        var text = pad(minutes, 2) + ":" + pad(seconds % 60, 2)
        return hours > 0 ? pad(hours, 2) + ":" + text : text
    }

    function start(offset) {
        clock.count = offset === undefined ? 0 : offset
        ticker.restart()
    }

    function stop() {
        ticker.stop()
        clock.count = 0
    }

    TextMetrics {
        id: metrics
        font: clock.font
        text: clock.count >= 3600 ? "00:00:00" : "00:00"
    }

    Timer {
        id: ticker
        interval: 1000
        repeat: true
        onTriggered: clock.count += 1
    }

    Text {
        anchors.centerIn: parent
        text: clock.text
        font: clock.font
        color: "white"
    }
}
