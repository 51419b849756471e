import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.2
import "qrc:/qml/components"
import "qrc:/qml/components/buttons"
import "qrc:/qml/components/tabBar"
import "qrc:/qml/components/text"
import "support"

// The smaller widgets: text field editing rules, buttons, window buttons,
// tab wrapping, the group box's content, the stack layout's focus and the
// self-destroying timer.
ClientStandIn {
    id: root

    Item {
        id: keyCatcher
        property int escapes: 0
        width: 300
        height: 40
        Keys.onEscapePressed: escapes += 1
        VexoTextField {
            id: field
            width: 300
            text: "kept"
        }
    }

    VexoButton {
        id: toggle
        y: 50
        text: "Toggle"
        checkable: true
    }

    WindowButtons {
        id: windowButtons
        y: 100
        height: 42
    }

    VexoTabBar {
        id: tabs
        y: 150
        VexoTabButton { text: "One" }
        VexoTabButton { text: "Two" }
        VexoTabButton { text: "Three" }
    }

    VexoGroupBox {
        id: group
        y: 230
        width: 300
        height: 100
        checked: false
        VexoText { id: groupText; text: "inside" }
    }

    VexoStackLayout {
        id: stack
        y: 340
        width: 200
        height: 100
        currentIndex: 0
        VexoFrame { id: firstPage; focus: true }
        VexoFrame { id: secondPage }
    }

    Component {
        id: timerComponent
        SelfDestroyingTimer {}
    }

    TestCase {
        name: "Widgets"
        when: windowShown

        function test_textFieldEscapeAndChangeFinished() {
            var finished = []
            field.changeFinished.connect(function (text) { finished.push(text) })
            compare(field.legalText, "kept")
            field.forceActiveFocus()
            compare(field.selectedText, "kept")
            keyClick(Qt.Key_End)
            keyClick("s")
            keyClick("t")
            compare(field.text, "keptst")
            verify(field.modify)
            // Escape brings back the accepted text and is not passed on.
            keyClick(Qt.Key_Escape)
            compare(field.text, "kept")
            verify(!field.modify)
            compare(keyCatcher.escapes, 0)
            // Unmodified, Escape goes on to the parent.
            keyClick(Qt.Key_Escape)
            compare(keyCatcher.escapes, 1)
            // Editing finished with a changed text reports it once.
            keyClick(Qt.Key_End)
            keyClick("!")
            keyClick(Qt.Key_Return)
            compare(finished, ["kept!"])
            field.legalText = field.text
            keyClick(Qt.Key_Return)
            compare(finished, ["kept!"])
            // A change made by the program while the field has the focus is selected.
            field.text = "set by the program"
            compare(field.selectedText, "set by the program")
            field.legalText = field.text
            // Losing the focus puts the cursor at the start.
            toggle.forceActiveFocus()
            compare(field.cursorPosition, 0)
        }

        function test_buttonClicksAndHover() {
            var hovers = []
            toggle.containsMouse.connect(function (state) { hovers.push(state) })
            var clicks = 0
            toggle.clicked.connect(function () { clicks += 1 })
            mouseMove(toggle, 10, 10)
            mouseClick(toggle)
            compare(toggle.checked, true)
            mouseClick(toggle)
            compare(toggle.checked, false)
            toggle.enabled = false
            mouseClick(toggle)
            compare(clicks, 2)
            compare(toggle.checked, false)
            toggle.enabled = true
            mouseMove(root, 500, 500)
            compare(hovers[0], true)
            compare(hovers[hovers.length - 1], false)
        }

        function test_windowButtons() {
            compare(windowButtons.visible, false)
            windowButtons.window = root.Window.window
            compare(windowButtons.visible, true)
            var closes = 0
            windowButtons.closePressed.connect(function () { closes += 1 })
            waitForRendering(windowButtons)
            mouseClick(findChild(windowButtons, "closeButton"))
            compare(closes, 1)
            // Closing is the owner's business: the window stays.
            compare(root.Window.window.visible, true)
            windowButtons.buttonsEnable = windowButtons.fullButtons & ~windowButtons.closeButton
            compare(findChild(windowButtons, "closeButton").enabled, false)
            windowButtons.buttons = windowButtons.noButtons
            compare(windowButtons.visible, false)
            windowButtons.window = null
        }

        function test_tabsWrapAround() {
            tabs.currentIndex = 2
            tabs.showNextTab()
            compare(tabs.currentIndex, 0)
            tabs.showPrevTab()
            compare(tabs.currentIndex, 2)
            tabs.showPrevTab()
            compare(tabs.currentIndex, 1)
            compare(tabs.lastIndex, 2)
        }

        function test_groupBoxContentFollowsTheBox() {
            compare(group.contentItem.enabled, false)
            group.checked = true
            compare(group.contentItem.enabled, true)
            group.surfaseEnabledIsLinkTochecked = false
            group.checked = false
            compare(group.contentItem.enabled, true)
        }

        function test_stackLayoutFocusesTheShownFrame() {
            stack.currentIndex = 1
            verify(secondPage.activeFocus)
            stack.currentIndex = 0
            verify(firstPage.activeFocus)
        }

        function test_selfDestroyingTimer() {
            var ran = 0
            var timer = timerComponent.createObject(root, {"interval": 10, "action": function () { ran += 1 }})
            verify(timer.running)
            tryVerify(function () { return ran === 1 }, 2000)
            // Gone once it has run.
            tryVerify(function () { return timer.interval === undefined }, 2000)
            compare(ran, 1)
        }
    }
}
