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
        calendarWindow = popup.createObject(root, {"x": p.x, "y": p.y})
        calendarWindow.show()
        calendarWindow.requestActivate()
    }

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
            flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
            width: root.width
            height: 366
            color: "#0173C7"

            onActiveChanged: {
                if (!active && !(calendar.navigationBar && calendar.navigationBar.monthListOpen))
                    closeTimer.start()
            }
            // Losing the focus closes the window once the event that took it
            // is over.
            Timer {
                id: closeTimer
                interval: 0
                onTriggered: if (!win.active && !(calendar.navigationBar && calendar.navigationBar.monthListOpen)) root.close()
            }

            Shortcut {
                sequence: "Esc"
                context: Qt.WindowShortcut
                onActivated: root.close()
            }

            Rectangle {
                id: header
                width: parent.width
                height: root.height
                color: appStyle.lightness(appStyle.themeColor, 1.8)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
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
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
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
        }
    }
}
