import QtQuick 2.15

// A weekday name above the day cells; Saturday and Sunday in red.
Rectangle {
    property int dayOfWeek: 0
    property var locale: Qt.locale()

    implicitHeight: 40
    color: "#004BA0"

    Text {
        anchors.centerIn: parent
        text: parent.locale.dayName(parent.dayOfWeek, Locale.ShortFormat)
        font.pixelSize: 20
        color: parent.dayOfWeek === Locale.Saturday || parent.dayOfWeek === Locale.Sunday ? "red" : "white"
    }
}
