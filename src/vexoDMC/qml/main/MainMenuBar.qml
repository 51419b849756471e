import QtQuick 2.15
import QtQuick.Controls 2.15
import "../components/menuBar"

// The title bar's menus.
VexoMenuBar {
    id: menuBar
    objectName: "mainMenuBar"
    property var mainWindow: null
    property var tabBar: null
    property var closeAction: null
    property string webSiteUrl: ""

    function separateWindowProperties(title) {
        // The frame opens its window once it is complete, with all of these set.
        return {"title": title, "titleAlignment": Qt.AlignLeft, "initSize": Qt.size(1000, 700),
                "isTitleBar": true, "isControlButtons": true, "isTitle": true, "isWindow": true}
    }

    VexoMenu {
        title: qsTr("Menu")
        VexoMenuItem { objectName: "menuDesktop"; text: qsTr("Desktop"); onTriggered: menuBar.tabBar.currentIndex = 0 }
        VexoMenuItem { objectName: "menuDevices"; text: qsTr("Devices"); onTriggered: menuBar.tabBar.currentIndex = 1 }
        VexoMenuItem { objectName: "menuArchive"; text: qsTr("Archive"); onTriggered: menuBar.tabBar.currentIndex = 2 }
        VexoMenuItem {
            objectName: "menuUsers"
            text: qsTr("Users")
            onTriggered: menuBar.mainWindow.createObjInMainContext("qrc:/qml/users/table/UserTable.qml",
                                                                   menuBar.separateWindowProperties(qsTr("Users")))
        }
        VexoMenuItem {
            objectName: "menuSettings"
            text: qsTr("Settings")
            onTriggered: {
                if (DESKTOP_UTILS.isControlPressed)
                    menuBar.mainWindow.createObjInMainContext("qrc:/qml/settings/Settings.qml",
                                                              menuBar.separateWindowProperties(qsTr("Settings")))
                else
                    menuBar.tabBar.currentIndex = 3
            }
        }
        VexoMenuSeparator {}
        VexoMenuItem { objectName: "menuExit"; action: menuBar.closeAction }
    }
    VexoMenu {
        title: qsTr("Help")
        VexoMenuItem { objectName: "menuAbout"; text: qsTr("About"); onTriggered: DESKTOP_UTILS.openUrl(menuBar.webSiteUrl) }
    }
}
