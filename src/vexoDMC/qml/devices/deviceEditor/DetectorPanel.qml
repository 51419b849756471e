import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../components/buttons"

// One analytics switch of the camera editor: a click on the panel (outside
// its settings button and its hint mark) toggles it; the settings button
// opens the panel's settings pop-up; the "i" mark unrolls the hint.
Rectangle {
    id: panel

    property string name
    property string flag
    property string hint
    property url icon
    property var parentPanel: null
    property bool hasSettings: false
    property alias checked: switchControl.checked
    readonly property bool active: parentPanel === null || (parentPanel.checked && parentPanel.enabled)

    signal toggled(bool state)
    signal settingsRequested()

    width: 200
    height: 150
    radius: 6
    color: enabled ? appStyle.backgroundColorLight : appStyle.backgroundColorDark
    border.color: appStyle.frameBorderColor
    enabled: active
    opacity: enabled ? 1.0 : 0.5

    function flip() {
        switchControl.checked = !switchControl.checked
        panel.toggled(switchControl.checked)
    }

    MouseArea {
        anchors.fill: parent
        onClicked: panel.flip()
    }
    Switch {
        id: switchControl
        objectName: "switch"
        x: 6; y: 6
        // Clicks go through the panel, which sends the change.
        enabled: false
        opacity: 1
    }
    Image {
        id: icon
        objectName: "icon"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 8
        width: 40
        height: 40
        sourceSize: Qt.size(width, height)
        source: panel.icon
    }
    // The name between the icon and the settings button's row; a name of
    // more lines takes a smaller font.
    Text {
        objectName: "panelName"
        anchors.top: icon.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 40
        height: parent.height - icon.height - icon.anchors.topMargin - 4 - 42
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        text: panel.name
        font.pixelSize: 16
        fontSizeMode: Text.Fit
        minimumPixelSize: 10
    }
    VexoButton {
        objectName: "settingsButton"
        visible: panel.hasSettings
        enabled: switchControl.checked
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        baseWidth: 80; height: 30
        text: qsTr("Settings")
        font.pixelSize: 14
        onClicked: panel.settingsRequested()
    }
    Rectangle {
        id: hintArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: hintMouse.containsMouse ? parent.height : 0
        color: Qt.rgba(1, 1, 1, 0.95)
        clip: true
        Behavior on height { NumberAnimation { duration: 200 } }
        Text {
            anchors.fill: parent
            anchors.margins: 6
            text: panel.hint
            wrapMode: Text.WordWrap
            font.pixelSize: 14
        }
    }
    Text {
        objectName: "hintMark"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        text: "i"
        font.bold: true
        font.pixelSize: 18
        MouseArea {
            id: hintMouse
            anchors.fill: parent
            anchors.margins: -6
            hoverEnabled: true
        }
    }
}
