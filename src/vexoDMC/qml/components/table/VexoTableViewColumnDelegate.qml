import QtQuick 2.15

// The plain cell of a table: the value as an 18 pixel label.
Item {
    id: cell
    property var value: styleData.value
    property int wrapMode: Text.NoWrap
    property int elide: styleData.elideMode
    property int maximumLineCount: 1000

    Text {
        anchors.fill: parent
        anchors.leftMargin: 7
        text: cell.value === undefined || cell.value === null ? "" : cell.value
        font.pixelSize: 18
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        color: styleData.textColor
        wrapMode: cell.wrapMode
        elide: cell.elide
        maximumLineCount: cell.maximumLineCount
    }
}
