import QtQuick 2.15

// A day cell of the pop-up calendar.
Rectangle {
    property date date
    property bool selected: false
    property bool visibleMonth: true

    color: selected ? "#757575" : "#0173C7"
    border.color: "white"
    border.width: 0.5

    Text {
        anchors.centerIn: parent
        text: parent.date.getDate()
        font.pixelSize: 20
        color: parent.visibleMonth || parent.selected ? "white" : "#757575"
    }
}
