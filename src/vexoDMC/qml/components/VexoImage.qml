import QtQuick 2.15
import QtGraphicalEffects 1.15

// An image drawn at its item size; grey while disabled.
Image {
    id: image
    sourceSize: Qt.size(width, height)
    fillMode: Image.PreserveAspectFit
    layer.enabled: !enabled
    layer.effect: Desaturate { desaturation: 1.0 }
}
