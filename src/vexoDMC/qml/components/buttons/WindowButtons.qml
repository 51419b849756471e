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
                root.window.showNormal()
                root.restorePressed()
            } else {
                root.window.showMaximized()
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
