import QtQuick 2.15
import "../components/tabBar"

// The main window's tabs. Archive and Settings are off over the relay (the
// menu still reaches them).
VexoTabBar {
    id: tabBar
    objectName: "mainTabBar"

    VexoTabButton {
        objectName: "tabDesktop"
        text: qsTr("Desktop")
        iconSource: "qrc:/img/tabBar/desktop.png"
    }
    VexoTabButton {
        objectName: "tabDevices"
        text: qsTr("Devices")
        iconSource: "qrc:/img/tabBar/device.png"
    }
    VexoTabButton {
        objectName: "tabArchive"
        text: qsTr("Archive")
        iconSource: "qrc:/img/tabBar/archive.png"
        enabled: !NET.isP2P
    }
    VexoTabButton {
        objectName: "tabSettings"
        text: qsTr("Settings")
        iconSource: "qrc:/img/tabBar/settings.png"
        enabled: !NET.isP2P
    }
}
