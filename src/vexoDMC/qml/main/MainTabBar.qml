import QtQuick 2.15
import QtQuick.Controls 2.15

// The main window's tabs.
TabBar {
    objectName: "mainTabBar"
    TabButton { objectName: "tabDesktop"; text: qsTr("Desktop") }
    TabButton { objectName: "tabDevices"; text: qsTr("Devices") }
    TabButton { objectName: "tabArchive"; text: qsTr("Archive"); enabled: !NET.isP2P }
    TabButton { objectName: "tabSettings"; text: qsTr("Settings"); enabled: !NET.isP2P }
}
