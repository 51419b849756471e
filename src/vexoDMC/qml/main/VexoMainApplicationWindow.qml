import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import VEXO 1.0
import "../globalObjects"
import "../components"
import "../components/menuBar"

// The frameless main window: title bar with the menus, header with the tabs,
// the pages, the status line, and the rules of closing.
ApplicationWindow {
    id: vexoMainApplicationWindow
    objectName: "vexoMainApplicationWindow"
    width: 1380
    height: 700
    // The least size at which every page has room under the tabs and above
    // the status line (the archive: its player and two camera lines).
    minimumWidth: 1024
    minimumHeight: 600
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint
    title: appName + " " + appStringVer

    readonly property string appStringVer: "6.3"
    readonly property string appName: "Quendra"
    readonly property string webSiteUrl: "https://quendra.example/"
    readonly property string webSiteText: "quendra.example"
    readonly property string helpUrl: "https://quendra.example/help"

    // Set when the media server asked the client to stop.
    property bool isClosingByServer: false

    property alias globalObjects: globalObjects
    property alias appController: appController
    property var utils: globalObjects.utils
    property var appStyle: globalObjects.appStyle
    property alias titleBar: titleBar
    property var vexoMainApplicationWindow: vexoMainApplicationWindow
    property alias tabBar: header.tabBar

    function createObjInMainContext(url, properties) {
        return utils.createDynamicObject(vexoMainApplicationWindow, url, properties)
    }

    // The open close question, if any: a second request brings it forward.
    property var closeQuestion: null
    // Set from the stop's request until its outcome is known.
    property bool stopAwaited: false

    // Only the administrator may stop the media server, and the
    // administrator's login is "admin" (the local connection signs in so).
    function signedInAsAdministrator() {
        var sign = NET.sign()
        return sign !== undefined && sign !== null && String(sign) === "admin"
    }

    // The question before a direct connection's client ends. The dialog is
    // an item of this window's content until it moves into its own window,
    // which stays in front of this one.
    function askBeforeClosing() {
        if (stopAwaited)
            return
        if (closeQuestion && closeQuestion.window) {
            closeQuestion.window.raise()
            closeQuestion.window.requestActivate()
            return
        }
        var dialog = confirmCloseComponent.createObject(vexoMainApplicationWindow.contentItem,
                                                        {"stopOffered": signedInAsAdministrator()})
        if (!dialog)
            return
        closeQuestion = dialog
        dialog.windowClosed.connect(function() { vexoMainApplicationWindow.closeQuestion = null })
        dialog.accepted.connect(function(stopServer) {
            if (stopServer)
                stopServerThenQuit()
            else
                Qt.quit()
        })
        centre(dialog)
    }

    function centre(dialog) {
        if (dialog.window) {
            var win = dialog.window
            win.x = vexoMainApplicationWindow.x + (vexoMainApplicationWindow.width - win.width) / 2
            win.y = vexoMainApplicationWindow.y + (vexoMainApplicationWindow.height - win.height) / 2
        }
    }

    // Asks the media server to stop and quits once it is known not to have
    // refused. A stop it carries out gives no answer, a refusal does; the
    // server answers one connection's requests in order, so the answer to a
    // request sent after the stop's says that no refusal is coming. A lost
    // connection means the server is going; no answer at all within
    // `stopAnswerTimer`'s bound quits too, as does a client without a
    // connection.
    function stopServerThenQuit() {
        if (!globalObjects.networkConnectionState) {
            Qt.quit()
            return
        }
        stopAwaited = true
        appController.trShutdownServer({})
        appController.trGetBaseVideoDir({})
        stopAnswerTimer.restart()
    }

    function stopSettled() {
        if (!stopAwaited)
            return
        stopAwaited = false
        stopAnswerTimer.stop()
        Qt.quit()
    }

    // The refusal is said; the client ends when the user closes the message.
    function stopRefused(answer) {
        stopAwaited = false
        stopAnswerTimer.stop()
        var dialog = stopRefusedComponent.createObject(vexoMainApplicationWindow.contentItem, {"answer": answer})
        if (!dialog) {
            Qt.quit()
            return
        }
        dialog.windowClosed.connect(function() { Qt.quit() })
        centre(dialog)
    }

    Timer {
        id: stopAnswerTimer
        interval: 10000
        onTriggered: vexoMainApplicationWindow.stopSettled()
    }

    GlobalObjects { id: globalObjects }

    onActiveChanged: {
        if (active)
            globalObjects.activeWindow = vexoMainApplicationWindow
    }

    ActionClose { id: actionClose; window: vexoMainApplicationWindow }

    AppController {
        id: appController
        onSrShowClient: {
            vexoMainApplicationWindow.showMinimized()
            vexoMainApplicationWindow.showMaximized()
            vexoMainApplicationWindow.requestActivate()
        }
        onSrStopClient: {
            vexoMainApplicationWindow.isClosingByServer = true
            vexoMainApplicationWindow.close()
        }
        onSaShutdownServer: function(answer) {
            if (vexoMainApplicationWindow.stopAwaited && String(answer._receiver) === appController.objectNumber
                    && answer.RES !== true)
                vexoMainApplicationWindow.stopRefused(answer)
        }
        onSaGetBaseVideoDir: function(answer) {
            if (String(answer._receiver) === appController.objectNumber)
                vexoMainApplicationWindow.stopSettled()
        }
    }

    Connections {
        target: NET
        function onConnectionState(isConnected) {
            if (!isConnected)
                vexoMainApplicationWindow.stopSettled()
        }
    }

    Component {
        id: confirmCloseComponent
        ConfirmCloseDialog {}
    }

    Component {
        id: stopRefusedComponent
        StopRefusedDialog {}
    }

    onClosing: function(close) {
        if (isClosingByServer) {
            close.accepted = true
            return
        }
        if (!NET.isP2P) {
            close.accepted = false
            // Asked once the close event is over.
            Qt.callLater(askBeforeClosing)
            return
        }
        // Over the relay the media server forgets what this remote user left.
        if (globalObjects.deviceController)
            globalObjects.deviceController.trCleanUserData({})
        close.accepted = true
    }

    Shortcut {
        sequences: [Qt.platform.os === "osx" ? "Alt+Tab" : "Ctrl+Tab"]
        onActivated: header.tabBar.showNextTab()
    }
    Shortcut {
        sequences: Qt.platform.os === "osx" ? ["Alt+Shift+Tab", "Alt+Shift+Backtab"]
                                            : ["Ctrl+Shift+Tab", "Ctrl+Shift+Backtab"]
        onActivated: header.tabBar.showPrevTab()
    }

    menuBar: VexoTitleBar {
        id: titleBar
        objectName: "titleBar"
        window: vexoMainApplicationWindow
        icon.visible: true
        title: vexoMainApplicationWindow.appName + " " + vexoMainApplicationWindow.appStringVer + " "
               + qsTr("video surveillance, 2026") + " <a href=\"" + vexoMainApplicationWindow.webSiteUrl
               + "\">" + vexoMainApplicationWindow.webSiteText + "</a>"
        leftContentDelegate: MainMenuBar {
            mainWindow: vexoMainApplicationWindow
            tabBar: header.tabBar
            closeAction: actionClose
            webSiteUrl: vexoMainApplicationWindow.webSiteUrl
        }
    }

    header: VexoHeader {
        id: header
        closeAction: actionClose
        helpUrl: vexoMainApplicationWindow.helpUrl
    }

    footer: VexoFooter {
        backgroundColor: globalObjects.appStyle.backgroundColor
    }

    VexoStackLayoutMain {
        anchors.fill: parent
        currentIndex: header.tabBar.currentIndex
    }

    // No system frame: the window is resized from its edges.
    ResizeFrame {
        parent: vexoMainApplicationWindow.overlay
        anchors.fill: parent
        window: vexoMainApplicationWindow
        topEdgeWidth: 2
    }
}
