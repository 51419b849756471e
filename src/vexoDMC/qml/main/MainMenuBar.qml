import QtQuick 2.15
import QtQuick.Controls 2.15

// The title bar's menus.
MenuBar {
    id: menuBar
    objectName: "mainMenuBar"
    property var mainWindow: null
    property var tabBar: null
    property var closeAction: null
    property string webSiteUrl: ""

    background: Item {}
    delegate: MenuBarItem {
        id: menuBarItem
        contentItem: Text {
            text: menuBarItem.text
            font: menuBarItem.font
            color: "white"
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { color: menuBarItem.highlighted ? Qt.rgba(1, 1, 1, 0.2) : "transparent" }
    }

    function separateWindowProperties(title) {
        // The window opens as soon as "isWindow" is set: it comes last.
        return {"title": title, "titleAlignment": Qt.AlignLeft, "initSize": Qt.size(1000, 700),
                "isTitleBar": true, "isControlButtons": true, "isTitle": true, "isWindow": true}
    }

    Menu {
        title: qsTr("Menu")
        MenuItem { objectName: "menuDesktop"; text: qsTr("Desktop"); onTriggered: menuBar.tabBar.currentIndex = 0 }
        MenuItem { objectName: "menuDevices"; text: qsTr("Devices"); onTriggered: menuBar.tabBar.currentIndex = 1 }
        MenuItem { objectName: "menuArchive"; text: qsTr("Archive"); onTriggered: menuBar.tabBar.currentIndex = 2 }
        MenuItem {
            objectName: "menuUsers"
            text: qsTr("Users")
            onTriggered: menuBar.mainWindow.createObjInMainContext("qrc:/qml/users/table/UserTable.qml",
                                                                   menuBar.separateWindowProperties("UserTable"))
        }
        MenuItem {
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
        MenuSeparator {}
        MenuItem { objectName: "menuExit"; action: menuBar.closeAction }
    }
    Menu {
        title: qsTr("Help")
        MenuItem { objectName: "menuAbout"; text: qsTr("About"); onTriggered: DESKTOP_UTILS.openUrl(menuBar.webSiteUrl) }
    }
}
