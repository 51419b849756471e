import QtQuick 2.15
import QtQuick.Controls 2.15

// The main window's tabs. Archive and Settings are off over the relay (the
// menu still reaches them).
TabBar {
    id: tabBar
    objectName: "mainTabBar"
    background: Item {}

    function next() { currentIndex = (currentIndex + 1) % count }
    function previous() { currentIndex = (currentIndex + count - 1) % count }

    TabButton {
        objectName: "tabDesktop"
        text: qsTr("Desktop")
        icon.source: "qrc:/img/tabBar/desktop.png"
        width: implicitWidth
    }
    TabButton {
        objectName: "tabDevices"
        text: qsTr("Devices")
        icon.source: "qrc:/img/tabBar/device.png"
        width: implicitWidth
    }
    TabButton {
        objectName: "tabArchive"
        text: qsTr("Archive")
        icon.source: "qrc:/img/tabBar/archive.png"
        enabled: !NET.isP2P
        width: implicitWidth
    }
    TabButton {
        objectName: "tabSettings"
        text: qsTr("Settings")
        icon.source: "qrc:/img/tabBar/settings.png"
        enabled: !NET.isP2P
        width: implicitWidth
    }
}
