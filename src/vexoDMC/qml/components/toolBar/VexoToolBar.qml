import QtQuick 2.15

// A row of tool buttons that scrolls sideways when it is too wide (the
// mouse wheel moves it), with an area on the right for other controls.
Rectangle {
    id: toolBar

    default property alias buttons: row.data
    property alias rightArea: rightArea
    property color backgroundColor: appStyle.backgroundColor
    property alias contentX: flick.contentX
    // The width the buttons take side by side.
    readonly property real buttonsWidth: row.width

    // The buttons need more room than there is: they scroll, and the sign
    // that more lie to the right stands in a room of its own, clear of
    // them and of the right area.
    readonly property bool overflows: row.width > toolBar.width - rightArea.width - 6

    height: 64
    color: backgroundColor

    Flickable {
        id: flick
        anchors.left: parent.left
        anchors.right: rightArea.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.leftMargin: 2
        anchors.rightMargin: toolBar.overflows ? moreToTheRight.width + 8 : 4
        contentWidth: row.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width
        clip: true
        Row {
            id: row
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            onWheel: {
                var step = wheel.angleDelta.y !== 0 ? wheel.angleDelta.y : wheel.angleDelta.x
                var x = flick.contentX + (step < 0 ? 20 : -20)
                flick.contentX = Math.max(0, Math.min(x, Math.max(0, flick.contentWidth - flick.width)))
            }
        }
    }

    Text {
        id: moreToTheRight
        objectName: "moreToTheRight"
        anchors.right: rightArea.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: ">"
        font.pixelSize: 20
        visible: toolBar.overflows && flick.contentX + flick.width < flick.contentWidth - 1
    }

    Row {
        id: rightArea
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.rightMargin: 2
        spacing: 4
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 1
        height: 1
        color: appStyle.lightness(appStyle.backgroundColor, 0.8)
    }
}
