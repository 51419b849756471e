import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15

// The main window: hidden until the login window reports a sign-in.
Window {
    id: mainWindow
    objectName: "mainWindow"
    width: 1024
    height: 700
    visible: false
    title: "vexoscope"

    signal loginSuccessSignal()
    onLoginSuccessSignal: mainWindow.showMaximized()

    Component.onCompleted: {
        var lang = SETTINGS.value("generalSettings/lang", "en")
        if (lang === "en" || lang === "ru")
            TR.setLocale(lang)
    }

    MainTabBar {
        id: tabBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }
}
