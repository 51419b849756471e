import QtQuick 2.15

// The bar above the month: previous and next month, the month name with a
// list of all months, the year with its arrows, and a button for today.
Rectangle {
    id: bar

    property var calendar: null
    property var locale: Qt.locale()
    // The list of months belongs to the calendar's window, which shows it
    // above the days when the month name is clicked.
    property bool monthListOpen: false
    property point monthListPos: Qt.point(0, 0)

    signal monthListRequested()
    // The day the bar offers as today: the computer's date when the calendar
    // opened (its window is made anew at each opening). The button's state
    // and what it selects follow this one day, also across a midnight.
    property date today: new Date()
    readonly property bool todayShown: calendar !== null && calendar.visibleMonth === today.getMonth()
                                       && calendar.visibleYear === today.getFullYear()
    readonly property bool todaySelected: calendar !== null && calendar.selectedDate.getFullYear() === today.getFullYear()
                                          && calendar.selectedDate.getMonth() === today.getMonth()
                                          && calendar.selectedDate.getDate() === today.getDate()

    width: calendar ? calendar.width : 0
    height: 69
    implicitHeight: 69
    color: "#A4A4A4"

    function showMonth(month) {
        calendar.visibleMonth = month
        monthListOpen = false
    }

    function showToday() {
        var day = new Date(today.getFullYear(), today.getMonth(), today.getDate())
        calendar.selectedDate = day
        calendar.clicked(day)
        calendar.visibleMonth = day.getMonth()
        calendar.visibleYear = day.getFullYear()
    }

    component Arrow: Image {
        signal clicked()
        width: 28
        height: 28
        sourceSize: Qt.size(28, 28)
        MouseArea {
            anchors.fill: parent
            onClicked: parent.clicked()
        }
    }

    Arrow {
        objectName: "previousMonth"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/img/calendar/left-arrow.png"
        onClicked: bar.calendar.showPreviousMonth()
    }

    Row {
        anchors.centerIn: parent
        spacing: 10
        Text {
            id: monthName
            objectName: "monthName"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.calendar ? bar.locale.standaloneMonthName(bar.calendar.visibleMonth, Locale.LongFormat) : ""
            font.pixelSize: 20
            color: "white"
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    bar.monthListPos = monthName.mapToItem(null, 0, monthName.height)
                    bar.monthListOpen = true
                    bar.monthListRequested()
                }
            }
        }
        Item {
            id: yearBox
            width: yearText.implicitWidth + 24
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: yearText
                objectName: "year"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.calendar ? bar.calendar.visibleYear : ""
                font.pixelSize: 20
                color: "white"
            }
            MouseArea {
                id: yearHover
                anchors.fill: parent
                hoverEnabled: true
            }
            Column {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: yearHover.containsMouse
                Arrow {
                    objectName: "nextYear"
                    width: 18
                    height: 18
                    source: "qrc:/img/calendar/caret-arrow-up.png"
                    onClicked: bar.calendar.visibleYear += 1
                }
                Arrow {
                    objectName: "previousYear"
                    width: 18
                    height: 18
                    source: "qrc:/img/calendar/caret-down.png"
                    onClicked: bar.calendar.visibleYear -= 1
                }
            }
        }
    }

    Rectangle {
        objectName: "todayButton"
        anchors.right: nextMonth.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: todayText.implicitWidth + 12
        height: 30
        radius: 4
        color: "#757575"
        visible: !bar.todayShown || !bar.todaySelected
        Text {
            id: todayText
            anchors.centerIn: parent
            text: qsTr("Today")
            font.pixelSize: 16
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: bar.showToday()
        }
    }

    Arrow {
        id: nextMonth
        objectName: "nextMonth"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/img/calendar/right-arrow.png"
        onClicked: bar.calendar.showNextMonth()
    }
}
