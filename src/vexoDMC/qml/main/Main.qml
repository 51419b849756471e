import QtQuick 2.15
import QtQuick.Window 2.15

// The main window: hidden until the login window reports a sign-in, then
// maximised in the interface language.
VexoMainApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"

    signal loginSuccessSignal()
    onLoginSuccessSignal: {
        if (!languageApplied)
            applyLanguage()
        mainWindow.visibility = Window.Maximized
    }

    // The interface language; any stored value but "en" and "ru" keeps
    // English. Applied once, just before the window first shows, so that the
    // window is in its language from its first showing while the login
    // window, shown before it, keeps the English it opened with.
    property bool languageApplied: false
    function applyLanguage() {
        languageApplied = true
        var lang = SETTINGS.value("generalSettings/lang", "en")
        if (lang === "en" || lang === "ru") {
            TR.setLocale(lang)
            globalObjects.locale = Qt.locale(lang === "ru" ? "ru_RU" : "en_US")
        }
    }
}
