import QtQuick 2.15

// Hours and minutes editor. Up and Down step the focused part (wrapping
// around), Left and Right switch parts, and digits type a value: the first
// digit after a part got the focus replaces it, the next ones append while
// the value is a single digit; a value that cannot take another digit moves
// the focus to the other part.
FocusScope {
    id: picker

    property int originHours: 0
    property int originMinutes: 0
    property int hours: originHours
    property int minutes: originMinutes
    // "hours" or "minutes": the part that takes the keys.
    property string part: "hours"
    // True until the focused part got its first digit.
    property bool freshPart: true

    width: 126
    height: 34
    activeFocusOnTab: true

    onActiveFocusChanged: {
        if (activeFocus) {
            picker.part = "hours"
            picker.freshPart = true
        }
    }

    function twoDigits(value) {
        return value < 10 ? "0" + value : String(value)
    }

    function focusPart(name) {
        picker.forceActiveFocus()
        picker.part = name
        picker.freshPart = true
    }

    function step(delta) {
        if (picker.part === "hours")
            picker.hours = (picker.hours + delta + 24) % 24
        else
            picker.minutes = (picker.minutes + delta + 60) % 60
        picker.freshPart = true
    }

    function typeDigit(digit) {
        var isHours = picker.part === "hours"
        var value = isHours ? picker.hours : picker.minutes
        if (picker.freshPart || value >= 10)
            value = digit
        else
            value = value * 10 + digit
        picker.freshPart = false
        var moveOn = isHours ? value > 2 : value > 5
        if (isHours)
            picker.hours = value > 23 ? 0 : value
        else
            picker.minutes = value > 59 ? 0 : value
        if (moveOn)
            focusPart(isHours ? "minutes" : "hours")
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Up) {
            step(1)
        } else if (event.key === Qt.Key_Down) {
            step(-1)
        } else if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
            focusPart(picker.part === "hours" ? "minutes" : "hours")
        } else if (event.key >= Qt.Key_0 && event.key <= Qt.Key_9) {
            typeDigit(event.key - Qt.Key_0)
        } else {
            event.accepted = false
            return
        }
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: "#F7F7F7"
        border.color: "#9CB8E9"
        border.width: 1
    }

    Row {
        anchors.centerIn: parent
        spacing: 2
        Rectangle {
            objectName: "hoursBox"
            width: hoursText.implicitWidth + 8
            height: picker.height - 8
            color: picker.activeFocus && picker.part === "hours"
                   ? appStyle.lightness(appStyle.themeColor, 1.7) : "transparent"
            Text {
                id: hoursText
                anchors.centerIn: parent
                text: picker.twoDigits(picker.hours)
                font.pixelSize: 21
            }
        }
        Text {
            text: ":"
            font.pixelSize: 21
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            objectName: "minutesBox"
            width: minutesText.implicitWidth + 8
            height: picker.height - 8
            color: picker.activeFocus && picker.part === "minutes"
                   ? appStyle.lightness(appStyle.themeColor, 1.7) : "transparent"
            Text {
                id: minutesText
                anchors.centerIn: parent
                text: picker.twoDigits(picker.minutes)
                font.pixelSize: 21
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onPressed: picker.focusPart(mouse.x < width / 2 ? "hours" : "minutes")
    }
}
