import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 1.4 as Controls1
import QtQuick.Controls.Styles 1.4

// A date button: shows the selected date and opens a month calendar in a
// frameless window at its place. A double click on a day, Esc or leaving
// the window (unless the month list is open) closes it.
Rectangle {
    id: root

    property date selectedDate: new Date()
    property var calendarWindow: null
    property var locale: globalObjects.locale
    readonly property string dateText: selectedDate.toLocaleDateString(locale, "ddd, d MMM yyyy")

    width: 410
    height: 60
    color: hover.containsMouse ? appStyle.lightness(appStyle.themeColor, 1.8) : "transparent"

    function open() {
        if (calendarWindow)
            return
        var p = root.mapToGlobal(0, 0)
        // No transient parent: such a window would count as active whenever
        // the window below it is, and would never lose the focus.
        calendarWindow = popup.createObject(null, {"x": p.x, "y": p.y})
        calendarWindow.show()
        calendarWindow.requestActivate()
    }

    Component.onDestruction: close()

    function close() {
        if (!calendarWindow)
            return
        var win = calendarWindow
        calendarWindow = null
        win.hide()
        // The key or mouse event that closes the window may still be on its
        // way through it: destroy it once that is over.
        win.destroy(50)
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 8
        spacing: 10
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            sourceSize: Qt.size(40, 40)
            source: "qrc:/img/calendar/calendar.png"
        }
        Text {
            objectName: "dateText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.dateText
            font.pixelSize: 20
        }
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.open()
    }

    Component {
        id: popup
        Window {
            id: win
            objectName: "calendarWindow"
            property alias calendar: calendar
            property alias navigationBar: calendar.navigationBar
            property alias monthList: monthList
            flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
            width: root.width
            height: 366
            color: "#0173C7"

            // Losing the focus closes the window once the event that took it
            // is over.
            property bool wasActive: false
            onActiveChanged: {
                if (active)
                    wasActive = true
                else if (wasActive)
                    closeTimer.start()
            }
            Timer {
                id: closeTimer
                interval: 0
                onTriggered: if (!win.active) root.close()
            }

            Shortcut {
                sequence: "Esc"
                context: Qt.WindowShortcut
                onActivated: root.close()
            }

            Rectangle {
                id: header
                width: win.width
                height: root.height
                color: appStyle.lightness(appStyle.themeColor, 1.8)
                Text {
                    y: (header.height - height) / 2
                    x: 58
                    text: root.dateText
                    font.pixelSize: 20
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.close()
                }
            }

            Controls1.Calendar {
                id: calendar
                property var navigationBar: null
                y: header.height
                width: win.width
                height: win.height - header.height
                locale: root.locale
                selectedDate: root.selectedDate
                frameVisible: false
                focus: true
                Keys.onEscapePressed: root.close()
                onClicked: root.selectedDate = date
                onDoubleClicked: {
                    root.selectedDate = date
                    root.close()
                }
                style: CalendarStyle {
                    gridVisible: false
                    background: Rectangle { color: "#0173C7" }
                    navigationBar: NavigationBar {
                        id: navBar
                        calendar: control
                        locale: root.locale
                        Component.onCompleted: control.navigationBar = navBar
                    }
                    dayOfWeekDelegate: DayOfWeekDelegate {
                        dayOfWeek: styleData.dayOfWeek
                        locale: root.locale
                    }
                    dayDelegate: DayDelegate {
                        date: styleData.date
                        selected: styleData.selected
                        visibleMonth: styleData.visibleMonth
                    }
                }
            }

            // The frameless list of the twelve short month names.
            Rectangle {
                id: monthList
                objectName: "monthList"
                readonly property var bar: calendar.navigationBar
                visible: bar !== null && bar.monthListOpen
                x: bar ? bar.monthListPos.x : 0
                y: bar ? Math.max(0, Math.min(bar.monthListPos.y, win.height - height)) : 0
                width: 120
                height: 12 * 22
                color: "#A4A4A4"
                border.color: "white"
                z: 10
                Column {
                    Repeater {
                        model: 12
                        Rectangle {
                            objectName: "month" + index
                            width: 120
                            height: 22
                            color: monthArea.containsMouse ? "#0173C7" : "transparent"
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                x: 8
                                text: root.locale.standaloneMonthName(index, Locale.ShortFormat)
                                font.pixelSize: 16
                                color: "white"
                            }
                            MouseArea {
                                id: monthArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: monthList.bar.showMonth(index)
                            }
                        }
                    }
                }
            }
        }
    }
}
