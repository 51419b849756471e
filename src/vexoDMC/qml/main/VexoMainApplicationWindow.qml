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

    // The question before a direct connection's client ends. The dialog is
    // an item of this window's content until it moves into its own window,
    // which stays in front of this one.
    function askBeforeClosing() {
        if (closeQuestion && closeQuestion.window) {
            closeQuestion.window.raise()
            closeQuestion.window.requestActivate()
            return
        }
        var dialog = confirmCloseComponent.createObject(vexoMainApplicationWindow.contentItem)
        if (!dialog)
            return
        closeQuestion = dialog
        dialog.windowClosed.connect(function() { vexoMainApplicationWindow.closeQuestion = null })
        dialog.accepted.connect(function(stopServer) {
            if (stopServer)
                appController.trShutdownServer({})
            Qt.quit()
        })
        if (dialog.window) {
            var win = dialog.window
            win.x = vexoMainApplicationWindow.x + (vexoMainApplicationWindow.width - win.width) / 2
            win.y = vexoMainApplicationWindow.y + (vexoMainApplicationWindow.height - win.height) / 2
        }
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
    }

    Component {
        id: confirmCloseComponent
        ConfirmCloseDialog {}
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
