import QtQuick 2.15

// The state of a found device as a coloured circle: 0 bad, 1 ok, 2 doubt.
Item {
    id: cell
    property var value: styleData.value

    Rectangle {
        anchors.centerIn: parent
        height: cell.height * 0.6
        width: height
        radius: height / 2
        border.color: "black"
        border.width: 1
        color: {
            var state = Number(cell.value)
            if (cell.value === undefined || cell.value === null || cell.value === "")
                return "black"
            if (state === 0)
                return appStyle.badColor
            if (state === 1)
                return appStyle.okColor
            if (state === 2)
                return appStyle.doubtColor
            return "black"
        }
    }
}
