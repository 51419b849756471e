import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.2
import "qrc:/qml/components"
import "qrc:/qml/components/dragAndDrop"
import "support"

// Frames in their own windows: the size limits of opening and resizing, the
// busy delay, and frames dragged by their title bars between containers.
ClientStandIn {
    id: root

    Component {
        id: windowFrame
        VexoFrame {
            isTitleBar: true
            title: "Window frame"
        }
    }

    Row {
        id: containers
        y: 100
        x: 20
        spacing: 20
        Repeater {
            id: containerRepeater
            model: [{"name": "A", "swappable": false}, {"name": "B", "swappable": true},
                    {"name": "C", "swappable": false}]
            VexoDragContainer {
                property int uncaughtCount: 0
                property var lastUncaught: null
                objectName: modelData.name
                width: 260
                height: 200
                swappable: modelData.swappable
                onDragUncaught: {
                    uncaughtCount += 1
                    lastUncaught = drag
                }
                VexoDrop {
                    anchors.fill: parent
                    container: parent
                    z: -1
                }
            }
        }
    }

    Component {
        id: dialogComponent
        VexoDialog {
            buttons: VexoDialogButtonBox.Yes | VexoDialogButtonBox.No
        }
    }

    Component {
        id: tileFrame
        VexoFrame {
            isTitleBar: true
            isDetachable: true
            isControlButtons: false
        }
    }

    TestCase {
        id: testCase
        name: "Frames"
        when: windowShown

        function container(index) { return containerRepeater.itemAt(index) }

        // A mouse event at a screen position, sent to the test page's window.
        function screenToRoot(p) { return root.mapFromGlobal(p.x, p.y) }

        function test_windowSizeIsLimitedToTheScreen() {
            var frame = createTemporaryObject(windowFrame, root, {"initSize": Qt.size(100000, 100000),
                                                                 "isWindow": true})
            verify(frame.window !== null)
            if (DISPLAY_SERVER.available())
                tryVerify(function () { return DISPLAY_SERVER.isShown(frame.window) }, 5000,
                          "the X server shows the frame's window")
            var screen = frame.window.screen
            verify(frame.window.width <= Math.floor(screen.width * 0.9))
            verify(frame.window.height <= Math.floor(screen.height * 0.9))
            verify(frame.window.width > 0 && frame.window.height > 0)
            frame.isWindow = false
            compare(frame.window, null)
            compare(frame.initSize, Qt.size(0, 0))
        }

        function findChild(item, name) {
            for (var i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === name)
                    return item.children[i]
                var inner = findChild(item.children[i], name)
                if (inner)
                    return inner
            }
            return null
        }

        // Moves the mouse to a screen position through the given window.
        function moveOn(win, sx, sy, buttons) {
            mouseMove(win.contentItem, sx - win.x, sy - win.y, -1, buttons)
        }

        function test_resizeKeepsTheMinimumAndTheOppositeEdge_data() {
            return [
                {"tag": "left edge, wider", "cell": "left", "dx": -100, "dy": 0,
                 "x": 0, "y": 100, "width": 600, "height": 300},
                {"tag": "left edge, past the minimum", "cell": "left", "dx": 400, "dy": 0,
                 "x": 300, "y": 100, "width": 300, "height": 300},
                {"tag": "right edge, past the minimum", "cell": "right", "dx": -450, "dy": 0,
                 "x": 100, "y": 100, "width": 300, "height": 300},
                {"tag": "top edge, past the minimum", "cell": "top", "dx": 0, "dy": 250,
                 "x": 100, "y": 200, "width": 500, "height": 200},
                {"tag": "bottom-right corner, larger", "cell": "bottomRight", "dx": 40, "dy": 30,
                 "x": 100, "y": 100, "width": 540, "height": 330},
                {"tag": "top-left corner, past both minima", "cell": "topLeft", "dx": 900, "dy": 900,
                 "x": 300, "y": 200, "width": 300, "height": 200}
            ]
        }

        function test_resizeKeepsTheMinimumAndTheOppositeEdge(data) {
            var frame = createTemporaryObject(windowFrame, root, {"initSize": Qt.size(500, 300),
                                                                 "minimumSize": Qt.size(300, 200),
                                                                 "initPos": Qt.point(100, 100),
                                                                 "isWindow": true})
            var win = frame.window
            tryCompare(win.resizeFrame, "width", 500)
            tryCompare(win.resizeFrame, "height", 300)
            compare(win.x, 100)
            var cell = findChild(win.resizeFrame, data.cell)
            verify(cell !== null)
            var start = cell.mapToGlobal(2, 2)
            mousePress(cell, 2, 2)
            moveOn(win, start.x + data.dx / 2, start.y + data.dy / 2, Qt.LeftButton)
            moveOn(win, start.x + data.dx, start.y + data.dy, Qt.LeftButton)
            mouseRelease(win.contentItem, start.x + data.dx - win.x, start.y + data.dy - win.y)
            compare(Qt.rect(win.x, win.y, win.width, win.height),
                    Qt.rect(data.x, data.y, data.width, data.height))
        }

        function test_titleBarMovesMaximisesAndRestores() {
            var frame = createTemporaryObject(windowFrame, root, {"initSize": Qt.size(400, 300),
                                                                 "initPos": Qt.point(200, 150),
                                                                 "isWindow": true})
            var win = frame.window
            tryCompare(frame.titleBar, "width", 398)
            var grip = frame.titleBar.mapToGlobal(50, 20)
            mousePress(frame.titleBar, 50, 20)
            // Moving carries the window with the click point under the cursor.
            moveOn(win, grip.x + 30, grip.y + 40, Qt.LeftButton)
            compare(Qt.point(win.x, win.y), Qt.point(230, 190))
            compare(win.visibility, Window.Windowed)
            // The top edge of the screen maximises it.
            moveOn(win, grip.x + 30, 0, Qt.LeftButton)
            compare(win.visibility, Window.Maximized)
            // Moving a maximised window restores it under the cursor.
            moveOn(win, 300, 200, Qt.LeftButton)
            compare(win.visibility, Window.Windowed)
            // (window positions are whole pixels; the scaled click point is not)
            fuzzyCompare(win.x + frame.titleBar.dragArea.clickPos.x, 300, 1)
            fuzzyCompare(win.y + frame.titleBar.dragArea.clickPos.y, 200, 1)
            mouseRelease(win.contentItem, 300 - win.x, 200 - win.y)
            compare(frame.titleBar.dragArea.following, false)
            // A double click on the bar switches between the two.
            mouseDoubleClickSequence(frame.titleBar, 50, 20)
            compare(win.visibility, Window.Maximized)
            mouseDoubleClickSequence(frame.titleBar, 50, 20)
            compare(win.visibility, Window.Windowed)
        }

        function test_closingTheWindowDestroysOnlyAFreeFrame() {
            var frame = windowFrame.createObject(root, {"initSize": Qt.size(300, 200), "isWindow": true})
            var closed = 0
            frame.windowClosed.connect(function () { closed += 1 })
            frame.window.close()
            compare(closed, 1)
            tryVerify(function () { return frame.isWindow === undefined }, 2000, "the frame is destroyed")

            // A frame that a container holds only leaves its window.
            var kept = createTemporaryObject(tileFrame, root, {"title": "kept"})
            kept.vexoDrag.container = container(0)
            kept.isWindow = true
            verify(kept.window !== null)
            kept.window.close()
            wait(20)
            compare(kept.isWindow, false)
            compare(kept.window, null)
            kept.vexoDrag.container = null
            kept.isWindow = false
        }

        // A dialog made as the main window makes its questions: its window is
        // shown by the X server in front of the window it belongs to, and a
        // real click on a button closes it after the button's signal.
        function test_dialogWindowIsShownAndClosedByItsButton() {
            if (!DISPLAY_SERVER.available())
                skip("needs the X test display")
            var dialog = dialogComponent.createObject(root, {"title": "Question", "text": "Shown?"})
            verify(dialog.window !== null)
            var win = dialog.window
            compare(win.title, "Question")
            compare(win.transientParent, root.Window.window)
            tryVerify(function () { return DISPLAY_SERVER.isShown(win) }, 5000, "the X server shows the dialog")
            var pressed = 0
            dialog.dialogButtonsBox.yesPressed.connect(function () { pressed += 1 })
            var yes = findChild(dialog, "dialogButton512")
            verify(yes !== null)
            verify(DISPLAY_SERVER.click(yes))
            tryVerify(function () { return pressed === 1 }, 5000, "Yes was pressed")
            tryVerify(function () { return !win.visible || !DISPLAY_SERVER.isShown(win) }, 5000,
                      "the dialog is closed")
        }

        function test_busyShowsOnlyAfterTheDelay() {
            var frame = createTemporaryObject(windowFrame, root, {"width": 200, "height": 100})
            frame.startBusy()
            frame.stopBusy()
            wait(1000)
            compare(frame.isBusy, false)
            frame.startBusy()
            tryCompare(frame, "isBusy", true, 3000)
            compare(frame.contentArea.enabled, false)
            frame.stopBusy()
            compare(frame.isBusy, false)
        }

        // Presses on a frame's title bar and carries it to the centre of a
        // container; returns the container's hint while the drag is over it.
        function dragTo(frame, target) {
            var grip = frame.titleBar.mapToItem(root, 30, 20)
            mousePress(root, grip.x, grip.y)
            mouseMove(root, grip.x + 10, grip.y + 8, -1, Qt.LeftButton)
            verify(frame.vexoDrag.active)
            verify(frame.isWindow)
            var centre = target.mapToItem(root, target.width / 2, target.height / 2)
            mouseMove(root, centre.x - 10, centre.y, -1, Qt.LeftButton)
            mouseMove(root, centre.x, centre.y, -1, Qt.LeftButton)
            var hint = target.hintText
            mouseRelease(root, centre.x, centre.y)
            compare(frame.vexoDrag.active, false)
            compare(globalObjects.drag, null)
            return hint
        }

        function test_dragBetweenContainers() {
            var a = container(0), b = container(1), c = container(2)
            var f1 = createTemporaryObject(tileFrame, root, {"title": "one"})
            var f2 = createTemporaryObject(tileFrame, root, {"title": "two"})
            var f3 = createTemporaryObject(tileFrame, root, {"title": "three"})
            f1.vexoDrag.container = a
            f2.vexoDrag.container = b
            f3.vexoDrag.container = c
            compare([a.state, b.state, c.state], ["FULL", "FULL", "FULL"])
            compare(f1.parent, a)
            compare(f1.destroyOnWindowClose, false)

            // A full swappable container exchanges its frame with the dropped one.
            compare(dragTo(f1, b), "Release to swap")
            compare(f1.parent, b)
            compare(f2.parent, a)
            compare(f1.isWindow, false)
            compare(f2.isWindow, false)
            compare(f1.vexoDrag.container, b)
            compare(f2.vexoDrag.container, a)
            compare(b.dragItems, [f1])
            compare(a.dragItems, [f2])
            compare(f1.width, b.width)
            compare(b.state, "FULL")
            compare(a.uncaughtCount, 0)

            // A full container that is not swappable refuses: the frame stays a
            // free window and its previous container hears of it.
            compare(dragTo(f2, c), "Сan not drop here")
            compare(f2.isWindow, true)
            verify(f2.window !== null)
            compare(f2.vexoDrag.container, null)
            compare(f2.vexoDrag.accepted, false)
            compare(c.dragItems, [f3])
            compare(a.dragItems, [])
            compare(a.state, "EMPTY")
            compare(a.uncaughtCount, 1)
            compare(a.lastUncaught, f2.vexoDrag)
            compare(c.state, "FULL")

            // Modifier keys that differ from the drop area's are not accepted,
            // even by an empty container.
            globalObjects.keyboard.modifiers = Qt.ControlModifier
            compare(dragTo(f3, a), "Сan not drop here")
            globalObjects.keyboard.modifiers = Qt.NoModifier
            compare(f3.isWindow, true)
            compare(a.dragItems, [])
            compare(c.uncaughtCount, 1)

            // Without keys the empty container takes it.
            f3.vexoDrag.container = c
            compare(dragTo(f3, a), "Release to drop")
            compare(f3.parent, a)
            compare(a.dragItems, [f3])
            compare(c.dragItems, [])
        }
    }
}
