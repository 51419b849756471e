import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls2

// The plain cell of a table: the value as an 18 pixel label. A cell that
// cannot show its whole text (elided at its last line) shows it whole in a
// tool tip while the pointer rests on it.
Item {
    id: cell
    property var value: styleData.value
    property int wrapMode: Text.NoWrap
    property int elide: styleData.elideMode
    property int maximumLineCount: 1000

    Text {
        id: label
        objectName: "cellText"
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
    // (a handler, not a mouse area: the table's own presses and hover go on)
    HoverHandler { id: hover; objectName: "cellHover" }
    Controls2.ToolTip {
        objectName: "cellToolTip"
        text: label.text
        delay: 300
        visible: label.truncated && hover.hovered
    }
}
