import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../../components"
import "../../components/text"

// The media server's relay sign and key as its own settings file holds them
// (the key is written back when its editing ends), and the language.
VexoForm {
    id: form
    objectName: "generalEssentialsForm"

    property var appController: null
    property alias keyField: keyField
    property alias languageBox: languageBox

    function fill() {
        var lang = SETTINGS.value("generalSettings/lang", "en")
        if (lang === "en")
            languageBox.currentIndex = 0
        else if (lang === "ru")
            languageBox.currentIndex = 1
        var data = appController ? appController.getServerP2pData() : {}
        signField.editText = data.p2pSign !== null && data.p2pSign !== undefined ? String(data.p2pSign) : ""
        keyField.editText = data.p2pKey !== null && data.p2pKey !== undefined ? String(data.p2pKey) : ""
    }

    function chooseLanguage(index) {
        var lang = index === 1 ? "ru" : "en"
        TR.setLocale(lang)
        globalObjects.locale = Qt.locale(index === 1 ? "ru_RU" : "en_US")
        SETTINGS.setValue("generalSettings/lang", lang)
    }

    VexoGroupBox {
        width: parent.width
        checkable: false
        title: qsTr("P2P Access")
        Column {
            width: parent.width
            spacing: 8
            VexoText {
                text: qsTr("Your video server can be accessed with this address:")
                font.pixelSize: 18
            }
            LabelEdit {
                id: signField
                objectName: "p2pSignField"
                width: parent.width
                labelWidth: 200
                labelText: qsTr("Your ID:")
                readOnly: true
                // The media server has a relay sign only once it has signed
                // up at the P2P server.
                placeholderText: qsTr("None yet: the media server has not signed up at the P2P server")
            }
            RowLayout {
                width: parent.width
                spacing: 6
                LabelEdit {
                    id: keyField
                    objectName: "p2pKeyField"
                    Layout.fillWidth: true
                    // Its field starts where the one above starts.
                    labelWidth: signField.labelWidth
                    labelText: qsTr("Password")
                    passwordMode: maskBox.checked
                    enabled: globalObjects.networkConnectionState
                    Connections {
                        target: keyField.textEdit
                        function onEditingFinished() {
                            if (form.appController)
                                form.appController.setServerP2pKey({"p2pKey": keyField.editText})
                        }
                    }
                }
                VexoCheckBox {
                    id: maskBox
                    objectName: "p2pMaskBox"
                    text: qsTr("Mask password")
                    checked: true
                    font.pixelSize: 16
                }
            }
        }
    }

    VexoGroupBox {
        width: parent.width
        checkable: false
        title: qsTr("Common")
        LabelComboBox {
            id: languageBox
            objectName: "languageBox"
            width: parent.width
            labelWidth: 200
            labelText: qsTr("Language")
            model: ["English", "Русский"]
            onActivated: form.chooseLanguage(index)
        }
    }
}
