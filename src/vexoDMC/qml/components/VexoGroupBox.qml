import QtQuick 2.15
import QtQuick.Controls 2.15

// A group box whose title is a check box; its content can follow the box.
GroupBox {
    id: control

    property bool checked: false
    property bool checkable: true
    property bool surfaseEnabledIsLinkTochecked: true
    property alias titleCheckBox: titleBox

    signal checkBoxClicked()

    title: qsTr("GroupBox")
    topPadding: titleBox.height + 6

    onCheckedChanged: titleBox.checked = checked
    Component.onCompleted: {
        titleBox.checked = checked
        if (contentItem)
            contentItem.enabled = Qt.binding(function () {
                return !control.surfaseEnabledIsLinkTochecked || !control.checkable || control.checked
            })
    }

    label: Item {
        width: control.availableWidth
        height: titleBox.height
        VexoCheckBox {
            id: titleBox
            x: control.leftPadding
            text: control.title
            visible: control.checkable
            onClicked: {
                control.checked = checked
                control.checkBoxClicked()
            }
        }
        Text {
            x: control.leftPadding
            visible: !control.checkable
            text: control.title
            font.pixelSize: 20
        }
    }

    background: Rectangle {
        y: titleBox.height / 2
        width: parent.width
        height: parent.height - titleBox.height / 2
        color: "transparent"
        border.color: control.checked ? appStyle.frameBorderColor
                                      : appStyle.lightness(appStyle.backgroundColorDark, 0.85)
        border.width: 1
    }
}
