import QtQuick 2.15
import QtQuick.Window 2.15

// Minimise, maximise/restore and close buttons of a frameless window.
Row {
    id: root

    readonly property int minimizeButton: 0x01
    readonly property int maximizeButton: 0x02
    readonly property int closeButton: 0x04
    readonly property int noButtons: 0x08
    readonly property int fullButtons: 0x0F

    property var window: null
    property int buttons: fullButtons
    property int buttonsEnable: fullButtons
    property int buttonWidth: 65

    signal minimizePressed()
    signal maximizePressed()
    signal restorePressed()
    signal closePressed()

    readonly property bool isMaximized: window !== null && window.visibility === Window.Maximized
    // Full (0x0F) holds the None bit too: only None alone hides the buttons.
    visible: window !== null && buttons !== noButtons

    // Where no window manager carries out a maximise, the window takes its
    // screen's free area itself, and goes back to its place before on the
    // restore.
    property rect normalGeometry: Qt.rect(0, 0, 0, 0)
    function maximize() {
        var win = root.window
        normalGeometry = Qt.rect(win.x, win.y, win.width, win.height)
        win.showMaximized()
        var screen = win.screen
        if (!screen)
            return
        var width = screen.desktopAvailableWidth
        var height = screen.desktopAvailableHeight
        if (win.width < width || win.height < height) {
            win.x = screen.virtualX
            win.y = screen.virtualY
            win.width = width
            win.height = height
        }
    }
    function restore() {
        var win = root.window
        var screen = win.screen
        var filled = screen && win.width >= screen.desktopAvailableWidth && win.height >= screen.desktopAvailableHeight
        win.showNormal()
        if (filled && normalGeometry.width > 0 && normalGeometry.height > 0) {
            win.x = normalGeometry.x
            win.y = normalGeometry.y
            win.width = normalGeometry.width
            win.height = normalGeometry.height
        }
    }

    component WindowButton: VexoButton {
        width: root.buttonWidth
        height: root.height
        implicitHeight: root.height
        display: VexoButton.IconOnly
        icon.width: 24
        icon.height: 24
        baseBorder: "transparent"
        pressedBorder: "transparent"
        checkedBorder: "transparent"
        activeFocusOnTab: false
    }

    WindowButton {
        objectName: "minimizeButton"
        visible: root.buttons & root.minimizeButton
        enabled: root.buttonsEnable & root.minimizeButton
        icon.source: "qrc:/img/buttons/icon_window_minimize.png"
        onClicked: {
            root.window.showMinimized()
            root.minimizePressed()
        }
    }
    WindowButton {
        objectName: "maximizeButton"
        visible: root.buttons & root.maximizeButton
        enabled: root.buttonsEnable & root.maximizeButton
        icon.source: root.isMaximized ? "qrc:/img/buttons/icon_window_restore.png"
                                      : "qrc:/img/buttons/icon_window_maximize.png"
        onClicked: {
            if (root.isMaximized) {
                root.restore()
                root.restorePressed()
            } else {
                root.maximize()
                root.maximizePressed()
            }
        }
    }
    WindowButton {
        objectName: "closeButton"
        visible: root.buttons & root.closeButton
        enabled: root.buttonsEnable & root.closeButton
        icon.source: "qrc:/img/buttons/icon_window_close.png"
        hoveredBackground: "#F02809"
        onClicked: root.closePressed()
    }
}
