import QtQuick 2.15

// A 60 by 60 tool button with a 48 pixel image.
Rectangle {
    id: button

    property url source
    property bool checkable: false
    property bool checked: false
    property string toolTip
    readonly property bool hovered: mouseArea.containsMouse

    signal clicked()

    width: 60
    height: 60
    readonly property color activeColor: appStyle.lightness(appStyle.themeColor, 1.85)
    color: (hovered || checked) && enabled ? activeColor : "transparent"
    border.width: (hovered || checked) && enabled ? 1 : 0
    border.color: Qt.darker(activeColor, 1.4)
    opacity: enabled ? 1.0 : 0.4

    Image {
        anchors.centerIn: parent
        width: 48
        height: 48
        sourceSize: Qt.size(48, 48)
        fillMode: Image.PreserveAspectFit
        source: button.source
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            if (button.checkable)
                button.checked = !button.checked
            button.clicked()
        }
    }
}
