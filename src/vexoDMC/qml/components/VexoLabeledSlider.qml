import QtQuick 2.15
import QtQuick.Layouts 1.15

// A slider with its label and rounded value above and its ends shown while
// it is hovered or pressed.
ColumnLayout {
    id: root

    property string label_text
    property alias value: slider.value
    property alias from: slider.from
    property alias to: slider.to
    property alias slider: slider

    spacing: 0

    Text {
        objectName: "valueLabel"
        text: root.label_text + ": " + Math.round(slider.value)
        font.pixelSize: 16
    }
    VexoSlider {
        id: slider
        Layout.fillWidth: true
        hoverEnabled: true
    }
    Item {
        Layout.fillWidth: true
        height: 18
        visible: slider.hovered || slider.pressed
        Text {
            anchors.left: parent.left
            text: Math.round(slider.from)
            font.pixelSize: 15
        }
        Text {
            anchors.right: parent.right
            text: Math.round(slider.to)
            font.pixelSize: 15
        }
    }
}
