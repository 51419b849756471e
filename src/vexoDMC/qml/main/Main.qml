import QtQuick 2.15
import QtQuick.Window 2.15

// The main window: hidden until the login window reports a sign-in, then
// maximised.
VexoMainApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"

    signal loginSuccessSignal()
    onLoginSuccessSignal: mainWindow.visibility = Window.Maximized

    // The interface language; any stored value but "en" and "ru" keeps
    // English.
    Component.onCompleted: {
        var lang = SETTINGS.value("generalSettings/lang", "en")
        if (lang === "en" || lang === "ru") {
            TR.setLocale(lang)
            globalObjects.locale = Qt.locale(lang === "ru" ? "ru_RU" : "en_US")
        }
    }
}
