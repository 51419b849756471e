import QtQuick 2.15
import QtTest 1.2
import QtQuick.Window 2.15
import "qrc:/qml/components"
import "qrc:/qml/components/calendar"
import "support"

// The time picker's keys, the list selector's moves, the running clock and
// the date button with its pop-up calendar.
ClientStandIn {
    id: root

    TimePicker {
        id: picker
        x: 10
        y: 10
        originHours: 8
        originMinutes: 30
    }

    ListSelector {
        id: selector
        x: 10
        y: 60
    }

    TextTimer {
        id: clock
        x: 600
        y: 10
    }

    VexoCalendar {
        id: dateButton
        x: 10
        y: 380
        selectedDate: new Date(2026, 1, 14)
    }

    TestCase {
        name: "Pickers"
        when: windowShown

        function findChild(item, name) {
            if (!item)
                return null
            var children = item.children !== undefined ? item.children : []
            for (var i = 0; i < children.length; ++i) {
                if (children[i].objectName === name)
                    return children[i]
                var inner = findChild(children[i], name)
                if (inner)
                    return inner
            }
            if (item.contentItem && item.contentItem !== item) {
                if (item.contentItem.objectName === name)
                    return item.contentItem
                return findChild(item.contentItem, name)
            }
            return null
        }

        function typeKeys(keys) {
            for (var i = 0; i < keys.length; ++i) {
                var k = keys[i]
                if (typeof k === "string")
                    keyClick(k)
                else
                    keyClick(k)
            }
        }

        function test_timePickerKeys_data() {
            return [
                {"tag": "1 then 5 gives 15 and moves to the minutes", "keys": ["1", "5"],
                 "hours": 15, "minutes": 30, "part": "minutes"},
                {"tag": "2 then 5 gives 25, which wraps to 0", "keys": ["2", "5"],
                 "hours": 0, "minutes": 30, "part": "minutes"},
                {"tag": "a single 2 stays in the hours", "keys": ["2"], "hours": 2, "minutes": 30, "part": "hours"},
                {"tag": "a 7 moves on at once", "keys": ["7"], "hours": 7, "minutes": 30, "part": "minutes"},
                {"tag": "0 then 1 stays, then 9 gives 19", "keys": ["0", "1", "9"],
                 "hours": 19, "minutes": 30, "part": "minutes"},
                {"tag": "minutes: 4 then 5 gives 45 and moves to the hours", "keys": [Qt.Key_Right, "4", "5"],
                 "hours": 8, "minutes": 45, "part": "hours"},
                {"tag": "minutes: a 6 moves on at once", "keys": [Qt.Key_Right, "6"],
                 "hours": 8, "minutes": 6, "part": "hours"},
                {"tag": "minutes: 9 then 9... wraps to 0", "keys": [Qt.Key_Right, "9"],
                 "hours": 8, "minutes": 9, "part": "hours"},
                {"tag": "full time typed", "keys": ["2", "3", "5", "9"], "hours": 23, "minutes": 59, "part": "hours"},
                {"tag": "up from 23 wraps to 0", "keys": ["2", "3", Qt.Key_Left, Qt.Key_Up],
                 "hours": 0, "minutes": 30, "part": "hours"},
                {"tag": "down from 0 wraps to 23", "keys": ["0", Qt.Key_Down], "hours": 23, "minutes": 30, "part": "hours"},
                {"tag": "minutes: up from 59 wraps to 0", "keys": [Qt.Key_Right, "5", "9", Qt.Key_Right, Qt.Key_Up],
                 "hours": 8, "minutes": 0, "part": "minutes"},
                {"tag": "minutes: down from 0 wraps to 59", "keys": [Qt.Key_Right, "0", Qt.Key_Down],
                 "hours": 8, "minutes": 59, "part": "minutes"},
                {"tag": "a digit after a step replaces the value", "keys": [Qt.Key_Up, "1"],
                 "hours": 1, "minutes": 30, "part": "hours"}
            ]
        }

        function activateTestWindow() {
            root.Window.window.requestActivate()
            tryCompare(root.Window.window, "active", true)
        }

        function cleanup() {
            dateButton.close()
        }

        function test_timePickerKeys(data) {
            activateTestWindow()
            picker.hours = picker.originHours
            picker.minutes = picker.originMinutes
            picker.focus = false
            selector.forceActiveFocus()
            picker.forceActiveFocus()
            compare(picker.part, "hours")
            typeKeys(data.keys)
            compare(picker.hours, data.hours)
            compare(picker.minutes, data.minutes)
            compare(picker.part, data.part)
        }

        function test_timePickerClickHalves() {
            activateTestWindow()
            mouseClick(picker, picker.width - 10, picker.height / 2)
            compare(picker.part, "minutes")
            verify(picker.activeFocus)
            keyClick("7")
            compare(picker.minutes, 7)
            mouseClick(picker, 10, picker.height / 2)
            compare(picker.part, "hours")
        }

        function names(list) {
            return list.map(function (item) { return item.name })
        }

        function test_listSelectorMoves() {
            selector.model_left = [{"name": "a"}, {"name": "b"}, {"name": "c"}]
            selector.model_right = [{"name": "x"}]
            var rightButton = findChild(selector, "rightButton")
            var leftButton = findChild(selector, "leftButton")
            compare(rightButton.enabled, false)
            compare(leftButton.enabled, false)

            // A tap selects, ">" moves the selection to the end of the other list.
            waitForRendering(selector)
            var rowB = findChild(selector, "leftRow1")
            verify(rowB !== null)
            mouseClick(rowB)
            compare(selector.selectedSide, "left")
            compare(rightButton.enabled, true)
            compare(leftButton.enabled, false)
            mouseClick(rightButton)
            compare(names(selector.model_left), ["a", "c"])
            compare(names(selector.model_right), ["x", "b"])
            compare(selector.selectedIndex, -1)
            compare(rightButton.enabled, false)

            // A double tap moves at once.
            waitForRendering(selector)
            mouseDoubleClickSequence(findChild(selector, "rightRow0"))
            compare(names(selector.model_left), ["a", "c", "x"])
            compare(names(selector.model_right), ["b"])
            compare(selector.selectedSide, "")

            // ">>" then "<<": everything back on the left, the right's items first.
            mouseClick(findChild(selector, "allRightButton"))
            compare(names(selector.model_left), [])
            compare(names(selector.model_right), ["b", "a", "c", "x"])
            mouseClick(findChild(selector, "allLeftButton"))
            compare(names(selector.model_left), ["b", "a", "c", "x"])
            compare(names(selector.model_right), [])
        }

        function test_clockFormatAndRestart() {
            compare(clock.format(0), "00:00")
            compare(clock.format(59), "00:59")
            compare(clock.format(3599), "59:59")
            compare(clock.format(3600), "01:00:00")
            compare(clock.format(360000), "100:00:00")
            clock.start(3598)
            compare(clock.text, "59:58")
            verify(clock.running)
            var narrow = clock.width
            clock.count = 3600
            compare(clock.text, "01:00:00")
            verify(clock.width > narrow)
            clock.stop()
            verify(!clock.running)
            clock.start()
            compare(clock.text, "00:00")
            clock.stop()
        }

        function test_datePicker() {
            compare(dateButton.dateText, "Sat, 14 Feb 2026")
            compare(findChild(dateButton, "dateText").text, "Sat, 14 Feb 2026")
            mouseClick(dateButton)
            var win = dateButton.calendarWindow
            verify(win !== null)
            tryCompare(win, "visible", true)
            tryCompare(win.contentItem, "height", 366)
            compare(win.width, dateButton.width)
            compare(win.height, 366)
            var calendar = win.calendar
            compare(calendar.visibleMonth, 1)
            compare(calendar.visibleYear, 2026)
            var bar = calendar.navigationBar
            verify(bar !== null)
            grabImage(win.contentItem).save(SCREENSHOT_DIR + "/components_calendar.png")
            compare(findChild(bar, "monthName").text, "February")

            // Month arrows and the year.
            mouseClick(findChild(bar, "nextMonth"))
            compare(calendar.visibleMonth, 2)
            var prev = findChild(bar, "previousMonth")
            mouseClick(prev)
            mouseClick(findChild(bar, "previousMonth"))
            compare(calendar.visibleMonth, 0)
            compare(findChild(bar, "year").text, "2026")

            // The month list shows the chosen month.
            mouseClick(findChild(bar, "monthName"))
            var list = win.monthList
            compare(list.visible, true)
            grabImage(win.contentItem).save(SCREENSHOT_DIR + "/components_calendar_months.png")
            compare(calendar.visibleMonth, 0)
            mouseClick(findChild(list, "month6"))
            compare(calendar.visibleMonth, 6)
            compare(list.visible, false)

            // Today is offered while it is neither selected nor shown, and selects it.
            var todayButton = findChild(bar, "todayButton")
            compare(todayButton.visible, true)
            // (the bar's today is the computer's date when the window opened,
            // read there: a run across midnight compares with that one day)
            var now = bar.today
            verify(Math.abs(now.getTime() - Date.now()) < 60000)
            mouseClick(todayButton)
            compare(dateButton.selectedDate.getFullYear(), now.getFullYear())
            compare(dateButton.selectedDate.getMonth(), now.getMonth())
            compare(dateButton.selectedDate.getDate(), now.getDate())
            compare(calendar.visibleMonth, now.getMonth())
            compare(todayButton.visible, false)

            // A day chosen by a double click closes the window.
            calendar.visibleMonth = 2
            calendar.visibleYear = 2026
            calendar.doubleClicked(new Date(2026, 2, 3))
            compare(dateButton.calendarWindow, null)
            compare(dateButton.dateText, "Tue, 3 Mar 2026")

            // Esc closes it too (the offscreen platform gives the pop-up no keys).
            if (Qt.platform.pluginName === "offscreen")
                return
            mouseClick(dateButton)
            win = dateButton.calendarWindow
            verify(win !== null)
            tryCompare(win, "active", true)
            WINDOW_KEYS.keyClick(win, Qt.Key_Escape)
            tryCompare(dateButton, "calendarWindow", null)
            compare(dateButton.dateText, "Tue, 3 Mar 2026")

            // Another window taking the focus closes it.
            mouseClick(dateButton)
            win = dateButton.calendarWindow
            tryCompare(win, "active", true)
            activateTestWindow()
            tryCompare(dateButton, "calendarWindow", null)
        }

        // Today on the days where a month or a year turns, in a leap year and
        // not: the button shows while today's month is not in view or today
        // not selected, selects today and shows its month, hides then, and
        // shows again one month on. The day is set, not the computer's.
        function test_todayAtMonthEnds_data() {
            return [
                {"tag": "31 January", "today": new Date(2026, 0, 31, 23, 59, 50), "text": "Sat, 31 Jan 2026"},
                {"tag": "28 February", "today": new Date(2026, 1, 28, 0, 0, 5), "text": "Sat, 28 Feb 2026"},
                {"tag": "29 February", "today": new Date(2028, 1, 29, 12, 12), "text": "Tue, 29 Feb 2028"},
                {"tag": "1 March", "today": new Date(2028, 2, 1, 0, 0, 5), "text": "Wed, 1 Mar 2028"},
                {"tag": "30 April", "today": new Date(2026, 3, 30, 23, 59, 50), "text": "Thu, 30 Apr 2026"},
                {"tag": "31 December", "today": new Date(2026, 11, 31, 23, 59, 50), "text": "Thu, 31 Dec 2026"},
                {"tag": "1 January", "today": new Date(2027, 0, 1, 0, 0, 5), "text": "Fri, 1 Jan 2027"}
            ]
        }

        function test_todayAtMonthEnds(data) {
            dateButton.selectedDate = new Date(2026, 1, 14)
            mouseClick(dateButton)
            var win = dateButton.calendarWindow
            verify(win !== null)
            tryCompare(win, "visible", true)
            var calendar = win.calendar
            var bar = calendar.navigationBar
            bar.today = data.today
            var todayButton = findChild(bar, "todayButton")
            // Today's month in view but another day selected.
            calendar.visibleYear = data.today.getFullYear()
            calendar.visibleMonth = data.today.getMonth()
            compare(todayButton.visible, true)

            mouseClick(todayButton)
            compare(dateButton.dateText, data.text)
            compare(calendar.visibleMonth, data.today.getMonth())
            compare(calendar.visibleYear, data.today.getFullYear())
            compare(findChild(bar, "year").text, String(data.today.getFullYear()))
            compare(todayButton.visible, false)

            // One month on (into the next year after December), and back.
            mouseClick(findChild(bar, "nextMonth"))
            compare(calendar.visibleMonth, (data.today.getMonth() + 1) % 12)
            compare(calendar.visibleYear, data.today.getFullYear() + (data.today.getMonth() === 11 ? 1 : 0))
            compare(todayButton.visible, true)
            mouseClick(findChild(bar, "previousMonth"))
            compare(todayButton.visible, false)
            compare(dateButton.dateText, data.text)
        }
    }
}
