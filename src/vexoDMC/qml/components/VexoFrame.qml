import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import "menuBar"
import "dragAndDrop"

// The base of pages, editors, dialogs and tables. A frame lives inside its
// parent or, with `isWindow`, in its own frameless window; a detachable
// title bar tears it off into a window and drags it between containers.
FocusScope {
    id: frame

    property string objectsSettingName
    property var objectSettings: null
    property var parentItem: null
    property var currentFocusItem: null
    property Item toolBar: null
    property bool isSaveSettings: true
    property bool isBusy: false
    // The content is hidden while the frame is no higher than its title and
    // tool bar (a page of a window at its smallest), so that it never lies
    // over them.
    property bool hideContentWithoutRoom: false

    // Window mode.
    property var window: null
    property int initFlags: Qt.Window | Qt.FramelessWindowHint
    property point initPos: Qt.point(0, 0)
    // Its window opens over the middle of the window it was opened from.
    property bool centredOverParent: true
    // Its window belongs to the window it was opened from (the window
    // manager keeps it in front of that one and never hides it behind it);
    // a detached window stands alone unless it is a dialog.
    property bool transientForOpener: !isDetachWindow
    // The window it was opened from, when not the one the user acts in.
    property var openerWindow: null
    property size initSize: Qt.size(0, 0)
    property size minimumSize: Qt.size(0, 0)
    property int initModality: Qt.NonModal
    property bool resizable: true
    property bool isWindow: false
    property bool dragByContentArea: false
    property real opacityInMotion: 1.0
    property int visibilityOnDoubleClick: Window.Maximized
    property int initWindowVisibility: -1
    property int titleAlignment: Qt.AlignHCenter
    property bool useAdoptWindowToScreen: true
    property bool isDetachWindow: false
    property bool destroyOnWindowClose: true

    // Title bar.
    property bool isTitleBar: false
    property bool isTitle: true
    property bool isControlButtons: true
    property bool isDetachable: false
    property string title

    // Look.
    property color background: appStyle.themeColor
    property color borderColor: appStyle.frameBorderColor
    property int borderWidth: isWindow ? 1 : 0
    property int topPadding: 0
    property int leftPadding: 0
    property int rightPadding: 0
    property int bottomPadding: 0

    property alias titleBar: titleBar
    readonly property var dragArea: dragByContentArea ? contentDragArea : titleBar.dragArea
    property VexoDrag vexoDrag: VexoDrag { source: frame }
    property alias contentArea: contentArea
    default property alias content: contentArea.data

    // Where the frame was before it moved into its own window.
    property var homeParent: null
    // Set once the frame and what its maker gave it are complete: the window
    // opens only then, with its final parent, size and title.
    property bool completed: false

    signal windowClosed()
    signal enterPressed()
    signal startBusy()
    signal stopBusy()
    signal getSettings()
    signal readySettings(var settings, var owner)

    onStartBusy: busyTimer.restart()
    onStopBusy: {
        busyTimer.stop()
        frame.isBusy = false
    }

    onIsWindowChanged: {
        if (completed)
            isWindow ? openWindow() : closeWindow()
    }
    Component.onCompleted: {
        completed = true
        if (isWindow)
            openWindow()
    }
    // A frame that goes while its window is open takes the window along.
    Component.onDestruction: {
        if (frame.window) {
            var win = frame.window
            frame.window = null
            win.closing.disconnect(frame.onWindowClosing)
            win.destroy()
        }
    }
    onToolBarChanged: {
        if (toolBar) {
            toolBar.parent = toolBarArea
            toolBar.anchors.left = toolBarArea.left
            toolBar.anchors.right = toolBarArea.right
        }
    }

    function screenSize(win) {
        var screen = win && win.screen ? win.screen : Screen
        return Qt.size(screen.width, screen.height)
    }

    // The window a new window is opened from: the one named, else the one
    // the user acts in (has the focus), else the one the frame is shown in,
    // else the main window.
    function openerOf(win) {
        var candidates = [frame.openerWindow,
                          typeof globalObjects !== "undefined" && globalObjects ? globalObjects.activeWindow : null,
                          frame.Window.window,
                          typeof vexoMainApplicationWindow !== "undefined" ? vexoMainApplicationWindow : null]
        for (var i = 0; i < candidates.length; ++i) {
            var c = candidates[i]
            if (c && c !== win && c.visible)
                return c
        }
        return null
    }

    // A new window's place: the one asked for; else over the middle of the
    // window it was opened from (`centredOverParent`), so that it does not
    // open at the screen's corner over the menu bar where no window manager
    // places it (one that opens maximised stays where it is); either way
    // wholly on the screen.
    function placeWindow(win, over) {
        var x, y
        if (frame.initPos.x !== 0 || frame.initPos.y !== 0) {
            x = frame.initPos.x
            y = frame.initPos.y
        } else if (frame.centredOverParent && frame.initWindowVisibility < 0 && over && over !== win
                   && over.visible) {
            x = over.x + Math.round((over.width - win.width) / 2)
            y = over.y + Math.round((over.height - win.height) / 2)
        } else {
            return
        }
        var screen = win.screen
        if (screen) {
            x = Math.max(screen.virtualX, Math.min(x, screen.virtualX + screen.width - win.width))
            y = Math.max(screen.virtualY, Math.min(y, screen.virtualY + screen.height - win.height))
        }
        win.x = x
        win.y = y
    }

    function openWindow() {
        if (frame.window)
            return
        var component = globalObjects.vexoFrameWindowComponent
        if (!component)
            return
        // The window is owned by the window the frame is shown in (a
        // detached window by none: it outlives that one). It belongs to the
        // window it was opened from, as a dialog of it (only a dialog's window
        // is marked as belonging to another for the window manager), unless
        // it is torn off by a drag. It starts hidden and is shown through its
        // "visible" property below: a window shown past that property would
        // be hidden again by QML.
        var host = frame.isDetachWindow ? null : frame.Window.window
        var detachable = frame.dragArea.detachable
        var opener = openerOf(null)
        var belongs = frame.transientForOpener && !detachable && opener !== null
        var flags = frame.initFlags
        if (belongs && (flags & 0xff) === Qt.Window)
            flags = (flags & ~0xff) | Qt.Dialog
        var win = component.createObject(host, {
                                             "frame": frame,
                                             "objectName": frame.objectName,
                                             "modality": frame.initModality,
                                             "flags": flags,
                                             "title": frame.title
                                         })
        if (!win)
            return
        win.transientParent = belongs ? opener : null
        win.activeChanged.connect(function() {
            if (win.active && globalObjects.activeWindow !== undefined)
                globalObjects.activeWindow = win
        })
        win.title = Qt.binding(function() { return frame.title })
        frame.window = win
        win.closing.connect(frame.onWindowClosing)

        var size = frame.initSize
        if (!detachable && frame.useAdoptWindowToScreen && size.width > 0 && size.height > 0) {
            var screen = screenSize(win)
            size = Qt.size(Math.min(size.width, Math.floor(screen.width * 0.9)),
                           Math.min(size.height, Math.floor(screen.height * 0.9)))
        }
        if (detachable) {
            if (size.width <= 0)
                size.width = frame.width
            if (size.height <= 0)
                size.height = frame.height
        }
        if (frame.minimumSize.width > 0)
            win.minimumWidth = frame.minimumSize.width
        if (frame.minimumSize.height > 0)
            win.minimumHeight = frame.minimumSize.height
        if (size.width > 0)
            win.width = Math.max(size.width, win.minimumWidth)
        if (size.height > 0)
            win.height = Math.max(size.height, win.minimumHeight)
        placeWindow(win, opener)
        win.resizeFrame.enabled = Qt.binding(function() { return frame.resizable })

        frame.homeParent = frame.parent
        frame.parent = win.contentArea
        frame.anchors.fill = win.contentArea

        win.visible = true
        win.raise()
        win.requestActivate()
        if (frame.initWindowVisibility >= 0)
            win.visibility = frame.initWindowVisibility
    }

    function closeWindow() {
        var win = frame.window
        if (!win)
            return
        frame.window = null
        win.closing.disconnect(frame.onWindowClosing)
        var keepWidth = frame.width
        var keepHeight = frame.height
        if (frame.parent === win.contentArea) {
            frame.anchors.fill = undefined
            frame.parent = frame.homeParent
            frame.width = keepWidth
            frame.height = keepHeight
        }
        frame.initSize = Qt.size(0, 0)
        win.close()
        win.destroy()
    }

    function onWindowClosing(close) {
        frame.windowClosed()
        if (frame.destroyOnWindowClose) {
            var win = frame.window
            frame.window = null
            frame.destroy()
            if (win)
                win.destroy()
        } else {
            frame.isWindow = false
        }
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            frame.enterPressed()
            event.accepted = false
        }
    }

    Timer {
        id: busyTimer
        interval: 800
        onTriggered: frame.isBusy = true
    }

    Rectangle {
        id: backgroundRect
        anchors.fill: parent
        color: frame.background
        border.color: frame.borderColor
        border.width: frame.borderWidth
    }

    VexoTitleBar {
        id: titleBar
        visible: frame.isTitleBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: frame.borderWidth
        height: visible ? 42 : 0
        window: frame.window
        title: frame.isTitle ? frame.title : ""
        titleAlignment: frame.titleAlignment
        buttons: frame.isControlButtons ? windowButtons.fullButtons : windowButtons.noButtons
        dragArea.detachable: frame.isDetachable
        // The bar sits inside the frame's border: a click on it is that far
        // from the window's corner.
        dragArea.contentAreaOffset: Qt.point(frame.borderWidth, frame.borderWidth)
        dragArea.opacityInMotion: frame.opacityInMotion
        dragArea.visibilityOnDoubleClick: frame.visibilityOnDoubleClick
    }

    Connections {
        target: frame.dragArea
        function onMouseMove(screenPos) {
            if (!frame.dragArea.detachable || frame.vexoDrag.active || !frame.dragArea.following)
                return
            frame.vexoDrag.hotSpot = frame.dragArea.clickPos
            if (!frame.isWindow) {
                var topLeft = frame.mapToGlobal(0, 0)
                frame.initPos = Qt.point(topLeft.x, topLeft.y)
            }
            frame.vexoDrag.start()
            frame.isWindow = true
            frame.dragArea.window = frame.window
        }
    }

    Item {
        id: toolBarArea
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: frame.borderWidth
        anchors.rightMargin: frame.borderWidth
        height: frame.toolBar ? frame.toolBar.height : 0
    }

    Item {
        id: contentArea
        anchors.top: toolBarArea.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: frame.topPadding
        anchors.leftMargin: frame.leftPadding + frame.borderWidth
        anchors.rightMargin: frame.rightPadding + frame.borderWidth
        anchors.bottom: parent.bottom
        anchors.bottomMargin: frame.bottomPadding + frame.borderWidth
        enabled: !frame.isBusy
        visible: !frame.hideContentWithoutRoom || height > 0
    }

    DragArea {
        id: contentDragArea
        anchors.fill: parent
        enabled: frame.dragByContentArea
        visible: frame.dragByContentArea
        window: frame.window
        opacityInMotion: frame.opacityInMotion
        visibilityOnDoubleClick: frame.visibilityOnDoubleClick
        z: 5
    }

    Rectangle {
        id: busyCover
        objectName: "busyCover"
        anchors.fill: contentArea
        color: "black"
        z: 20
        opacity: frame.isBusy ? 0.5 : 0.0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 500 } }
        MouseArea { anchors.fill: parent; hoverEnabled: true }
        BusyIndicator {
            anchors.centerIn: parent
            running: frame.isBusy
        }
    }
}
