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
            objectName: "groupBoxTitle"
            x: control.leftPadding
            text: control.title
            visible: control.checkable
            onClicked: {
                control.checked = checked
                control.checkBoxClicked()
            }
        }
        Text {
            id: titleText
            x: control.leftPadding
            visible: !control.checkable
            text: control.title
            font.pixelSize: 20
        }
    }

    // The frame's top line stops short of the title on either side: it never
    // runs through the title's words, whatever the background behind them.
    background: Item {
        id: frameLines
        readonly property color lineColor: control.checked ? appStyle.frameBorderColor
                                                            : appStyle.lightness(appStyle.backgroundColorDark, 0.85)
        readonly property real titleLeft: control.leftPadding - 4
        readonly property real titleRight: control.leftPadding
                                           + (control.checkable ? titleBox.width : titleText.width) + 4
        y: titleBox.height / 2
        width: parent.width
        height: parent.height - titleBox.height / 2
        Rectangle { x: 0; y: 0; width: Math.max(0, frameLines.titleLeft); height: 1; color: frameLines.lineColor }
        Rectangle {
            x: Math.min(frameLines.width, frameLines.titleRight)
            y: 0
            width: Math.max(0, frameLines.width - x)
            height: 1
            color: frameLines.lineColor
        }
        Rectangle { x: 0; y: 0; width: 1; height: frameLines.height; color: frameLines.lineColor }
        Rectangle { x: frameLines.width - 1; y: 0; width: 1; height: frameLines.height; color: frameLines.lineColor }
        Rectangle { x: 0; y: frameLines.height - 1; width: frameLines.width; height: 1; color: frameLines.lineColor }
    }
}
