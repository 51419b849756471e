import QtQuick 2.15
import QtTest 1.2
import VexoTest 1.0
import "qrc:/qml/components"
import "qrc:/qml/components/table"
import "support"

// A table over a controller's real list and proxy models: first load, sort
// by header, current-row tracking across sorting and filtering, the
// selection after a delete, list answers and pushes, editor opening and the
// select state.
ClientStandIn {
    id: root

    Component {
        id: tableScreen
        VexoTable {
            id: screen
            property alias controller: controller
            property alias view: view
            property alias inner: inner
            property alias container: container
            property alias toolBar: toolBar
            property alias trackCurrentId: view.trackCurrentId
            property int firstProxyId: 0
            width: 600
            height: 400

            TableControllerStandIn {
                id: controller
                rowLimit: 5
            }

            VexoTableContainer {
                id: container
                anchors.fill: parent
                tables: [inner]
                VexoInnerTable {
                    id: inner
                    anchors.fill: parent
                    toolBar: VexoTableToolBar {
                        id: toolBar
                        vexoTable: screen
                        vexoTableView: view
                    }
                    tableView: VexoTableView {
                        id: view
                        controller: controller
                        editorUrl: "qrc:/qml/test/Editor.qml"
                        VexoTableViewColumnId {}
                        VexoTableViewColumn { role: "name"; width: 200 }
                        VexoTableViewColumn { role: "weight"; title: "Kilograms"; width: 120 }
                    }
                }
            }
        }
    }

    TestCase {
        name: "Table"
        when: windowShown

        function entry(id, name, weight) {
            return {"id": id, "name": name, "weight": weight, "dtUpdate": 1765500000000 + id}
        }

        function listAnswer(controller, entries) {
            return {"FN": "testRecord_saGetList", "RES": true, "_receiver": controller.objectNumber,
                    "entries": entries}
        }

        function shownIds(view) {
            var ids = []
            for (var r = 0; r < view.controller.proxyModel.rowCount(); ++r)
                ids.push(Number(view.controller.proxyModel.proxyData(r, "id")))
            return ids
        }

        function selectedId(view) {
            var ids = []
            view.selection.forEach(function (row) { ids.push(Number(view.controller.proxyModel.proxyData(row, "id"))) })
            return ids.length === 1 ? ids[0] : (ids.length === 0 ? null : ids)
        }

        // A loaded table: ids 1..4 named so that names sort apart from ids.
        function loadedScreen(track) {
            var screen = createTemporaryObject(tableScreen, root, {"trackCurrentId": track})
            var c = screen.controller
            c.saGetList(listAnswer(c, [entry(1, "delta", 40), entry(2, "alpha", 10),
                                       entry(3, "charlie", 30), entry(4, "bravo", 20)]))
            compare(screen.view.isInited, false)
            screen.firstProxyId = Number(c.proxyModel.proxyData(0, "id"))
            c.originalModel.dataAtLeastLoaded = true
            compare(screen.view.isInited, true)
            return screen
        }

        function test_firstLoadSortsByTheFirstColumnDescending() {
            var screen = loadedScreen(true)
            var view = screen.view
            compare(view.sortRole, "id")
            compare(view.sortIndicatorOrder, Qt.DescendingOrder)
            compare(shownIds(view), [4, 3, 2, 1])
            // The record first in the list before sorting stays the current one.
            compare(Number(view.currentId), screen.firstProxyId)
            compare(selectedId(view), screen.firstProxyId)
            compare(view.currentRow, shownIds(view).indexOf(screen.firstProxyId))
            // Titles: the model's caption, or the given title.
            compare(view.getColumn(1).title, "Name")
            compare(view.getColumn(2).title, "Kilograms")
        }

        function test_listAnswersOnlyForThisItem() {
            var screen = loadedScreen(true)
            var c = screen.controller
            var other = listAnswer(c, [entry(9, "other", 1)])
            other._receiver = "someone else"
            c.saGetList(other)
            var failed = listAnswer(c, [entry(10, "failed", 1)])
            failed.RES = false
            c.saGetList(failed)
            compare(c.originalModel.rowCount, 4)
            c.isStaticModel = true
            c.saGetList(listAnswer(c, [entry(11, "static", 1)]))
            compare(c.originalModel.rowCount, 4)
            c.isStaticModel = false
            c.saGetList(listAnswer(c, [entry(5, "echo", 50)]))
            compare(c.originalModel.rowCount, 5)
        }

        function test_sortByHeaderKeepsTheTrackedRecord() {
            var screen = loadedScreen(true)
            var view = screen.view
            waitForRendering(view)
            view.selectRowById(3)
            compare(Number(view.currentId), 3)

            // A click on the "Name" header sorts by name.
            var nameHeaderX = view.getColumn(0).width + view.getColumn(1).width / 2
            mouseClick(view, nameHeaderX, 25)
            compare(view.sortRole, "name")
            var names = []
            for (var r = 0; r < view.rowCount; ++r)
                names.push(view.controller.proxyModel.proxyData(r, "name"))
            var sortedNames = names.slice().sort()
            verify(JSON.stringify(names) === JSON.stringify(sortedNames)
                   || JSON.stringify(names) === JSON.stringify(sortedNames.reverse()))
            compare(selectedId(view), 3)
            compare(Number(view.currentId), 3)

            view.sortIndicatorColumn = 1
            view.sortIndicatorOrder = Qt.AscendingOrder
            compare(shownIds(view), [2, 4, 3, 1])
            compare(view.currentRow, 2)
            compare(selectedId(view), 3)
            view.sortIndicatorOrder = Qt.DescendingOrder
            compare(shownIds(view), [1, 3, 4, 2])
            compare(view.currentRow, 1)
            compare(selectedId(view), 3)
        }

        function test_filterKeepsOrClearsTheTrackedRecord() {
            var screen = loadedScreen(true)
            var view = screen.view
            var proxy = screen.controller.proxyModel
            view.selectRowById(3)
            proxy.setFilterFields(["name"])
            proxy.setFilterPattern("a")   // alpha, charlie, bravo, delta: all
            proxy.setFilterPattern("ar")  // charlie only
            compare(shownIds(view), [3])
            compare(selectedId(view), 3)
            compare(Number(view.currentId), 3)
            proxy.setFilterPattern("br")  // bravo only: the tracked record is hidden
            compare(shownIds(view), [4])
            compare(selectedId(view), null)
            compare(view.currentId, null)
            compare(view.currentRow, -1)
        }

        function test_deleteSelectsTheFirstRow() {
            var screen = loadedScreen(true)
            var view = screen.view
            var c = screen.controller
            view.selectRowById(2)
            view.deleteAction()
            compare(c.removeRequests.length, 1)
            compare(Number(c.removeRequests[0].values.id), 2)
            // The answer for another item stops nothing and removes nothing.
            c.saRemove({"RES": true, "_receiver": "other", "values": {"id": 2}})
            compare(c.originalModel.rowCount, 4)
            c.saRemove({"RES": true, "_receiver": c.objectNumber, "values": {"id": 2}})
            // The table renews its selection once the change is in.
            tryCompare(view, "renewPending", false)
            compare(shownIds(view), [4, 3, 1])
            compare(view.currentRow, 0)
            compare(Number(view.currentId), 4)
            compare(selectedId(view), 4)
            compare(screen.inner.isBusy, false)

            // A pushed removal, whoever asked for it, removes the row too;
            // the current record, another one, stays current.
            view.selectRowById(1)
            c.srRemoved({"entry": {"id": 3}})
            tryCompare(view, "renewPending", false)
            compare(shownIds(view), [4, 1])
            compare(Number(view.currentId), 1)
            compare(selectedId(view), 1)
            compare(view.currentRow, 1)

            // A new row becomes the current one (the user's own add).
            view.selectRowById(1)
            c.saGetList(listAnswer(c, [entry(7, "golf", 70)]))
            tryCompare(view, "renewPending", false)
            compare(shownIds(view), [7, 4, 1])
            compare(selectedId(view), 7)
            compare(view.currentRow, 0)
            // Edit and delete act on it.
            root.openedObjects = []
            view.editAction()
            compare(Number(root.openedObjects[0].properties.id), 7)
            view.deleteAction()
            compare(Number(c.removeRequests[c.removeRequests.length - 1].values.id), 7)
        }

        // Without following new rows (an events list), rows added and
        // removed elsewhere keep the current record, wherever it moves.
        function test_newRowsKeepTheCurrentRecord() {
            var screen = loadedScreen(true)
            var view = screen.view
            var c = screen.controller
            view.followInserted = false
            view.selectRowById(2)
            c.saGetList(listAnswer(c, [entry(8, "hotel", 80)]))
            tryCompare(view, "renewPending", false)
            compare(shownIds(view), [8, 4, 3, 2, 1])
            compare(selectedId(view), 2)
            compare(view.currentRow, 3)
            c.srRemoved({"entry": {"id": 8}})
            tryCompare(view, "renewPending", false)
            compare(selectedId(view), 2)
            compare(view.currentRow, 2)
            root.openedObjects = []
            view.editAction()
            compare(Number(root.openedObjects[0].properties.id), 2)
        }

        function test_selectionWithoutTracking() {
            var screen = loadedScreen(false)
            var view = screen.view
            view.selectRowById(2)
            view.sortIndicatorOrder = Qt.AscendingOrder
            // Without tracking the current row stays where it was.
            compare(shownIds(view), [1, 2, 3, 4])
            compare(view.currentRow, 2)
            compare(selectedId(view), 3)
        }

        function test_editorsAndTheConnectionLostDialog() {
            var screen = loadedScreen(true)
            var view = screen.view
            root.openedObjects = []
            view.addAction()
            view.selectRowById(3)
            view.editAction()
            compare(root.openedObjects.length, 2)
            compare(root.openedObjects[0].url, "qrc:/qml/test/Editor.qml")
            compare(root.openedObjects[0].properties, {"isWindow": true, "state": "ADD"})
            compare(root.openedObjects[1].properties.state, "EDIT")
            compare(Number(root.openedObjects[1].properties.id), 3)
            // Return on a row opens it too.
            view.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(root.openedObjects.length, 3)

            globalObjects.networkConnectionState = false
            var dialogs = globalObjects.connectionLostDialogs
            view.addAction()
            view.deleteAction()
            globalObjects.networkConnectionState = true
            compare(globalObjects.connectionLostDialogs, dialogs + 2)
            compare(root.openedObjects.length, 3)
            compare(screen.controller.removeRequests.length, 0)
        }

        function test_selectStateHandsTheRecord() {
            var screen = loadedScreen(true)
            var selectButton = screen.toolBar.selectButton
            compare(selectButton.visible, false)
            screen.state = "SELECT"
            compare(selectButton.visible, true)
            screen.view.selectRowById(3)
            var chosen = null
            screen.select.connect(function (record) { chosen = record })
            mouseClick(selectButton)
            verify(chosen !== null)
            compare(Number(chosen.id), 3)
            compare(chosen.name, "charlie")
        }

        function test_rowCountAtTheLimitIsRedInAWindow() {
            var screen = loadedScreen(true)
            var label = screen.container.rowCountLabel
            compare(label.visible, false)
            screen.container.isWindow = true
            compare(label.visible, true)
            compare(label.text, "Row Count: 4")
            verify(Qt.colorEqual(label.color, "black"))
            var c = screen.controller
            c.saGetList(listAnswer(c, [entry(5, "echo", 50)]))
            tryCompare(label, "text", "Row Count: 5")
            tryVerify(function() { return Qt.colorEqual(label.color, "red") })
            // A removal is counted too (the list itself does not announce it).
            c.srRemoved({"entry": {"id": 5}})
            tryCompare(label, "text", "Row Count: 4")
            tryVerify(function() { return Qt.colorEqual(label.color, "black") })
        }
    }
}
