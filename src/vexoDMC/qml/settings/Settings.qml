import QtQuick 2.15
import QtGraphicalEffects 1.15
import QtQuick.Layouts 1.15
import "../components"
import "../components/toolBar"
import "general"
import "storage"
import "telegram"
import "youtube"

// The settings page: one button per page on the left, the current page on
// the right. A button that gains the focus makes its page current.
VexoFrame {
    id: settings

    property var url
    property var initProperties
    property int currentIndex: 0
    readonly property var pages: [
        {"name": "settingsGeneral", "text": qsTr("General"), "icon": "qrc:/img/tabBar/settings.png", "tint": true},
        {"name": "settingsStorage", "text": qsTr("Storage"), "icon": "qrc:/img/tabBar/archive.png", "tint": true},
        {"name": "settingsYoutube", "text": qsTr("YouTube"), "icon": "qrc:/img/buttons/youtube.png", "tint": false},
        {"name": "settingsTelegram", "text": qsTr("Telegram"), "icon": "qrc:/img/buttons/telegram.png", "tint": false}
    ]

    background: appStyle.backgroundColor

    toolBar: VexoToolBar {
        height: 60
        rightArea.data: [
            Text {
                anchors.verticalCenter: parent.verticalCenter
                rightPadding: 8
                text: vexoMainApplicationWindow.appName + " " + vexoMainApplicationWindow.appStringVer
                font.pixelSize: 16
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: DESKTOP_UTILS.openUrl(vexoMainApplicationWindow.webSiteUrl)
                }
            }
        ]
    }

    Column {
        id: buttons
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: 250
        Repeater {
            model: settings.pages
            delegate: Rectangle {
                id: pageButton
                objectName: modelData.name + "Button"
                readonly property bool current: settings.currentIndex === index
                width: 250
                height: 50
                activeFocusOnTab: true
                color: current ? appStyle.themeColor : "transparent"
                onActiveFocusChanged: if (activeFocus) settings.currentIndex = index
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    spacing: 10
                    Image {
                        id: pageIcon
                        width: 36
                        height: 36
                        sourceSize: Qt.size(36, 36)
                        source: modelData.icon
                        // The one-colour icons take the text's colour; the services' marks keep theirs.
                        layer.enabled: modelData.tint
                        layer.effect: ColorOverlay { color: pageButton.current ? "white" : appStyle.themeColor }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.text
                        font.pixelSize: 20
                        color: pageButton.current ? "white" : "black"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: pageButton.forceActiveFocus()
                }
            }
        }
    }

    StackLayout {
        anchors.top: parent.top
        anchors.left: buttons.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: settings.currentIndex
        GeneralEditor { objectName: "settingsGeneral" }
        StorageEditor { objectName: "settingsStorage" }
        YouTubeEditor { objectName: "settingsYoutube" }
        TelegramEditor { objectName: "settingsTelegram" }
    }
}
