import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../components/text"

// The motion sensitivity, 0 to 100.
RowLayout {
    id: root
    objectName: "pluginSlider"

    property alias value: slider.value
    property alias slider: slider

    spacing: 8
    VexoLabel {
        text: qsTr("Sensitivity") + ":"
        font.pixelSize: 16
    }
    Slider {
        id: slider
        objectName: "sensitivitySlider"
        Layout.fillWidth: true
        from: 0
        to: 100
        stepSize: 1
        value: 50
    }
    VexoLabel {
        text: String(Math.round(slider.value))
        font.pixelSize: 16
        Layout.preferredWidth: 40
    }
}
