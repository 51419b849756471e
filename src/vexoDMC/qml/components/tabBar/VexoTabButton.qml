import QtQuick 2.15
import QtQuick.Controls 2.15

// A tab of 190 pixels: a 32 pixel icon beside 20 pixel text; the checked
// tab takes the background colour. The icons are drawn white for the theme
// colour of the other tabs; on the checked tab's light background the icon
// is drawn in the theme colour instead.
TabButton {
    id: tab

    property url iconSource
    readonly property color iconColor: tab.checked ? appStyle.themeColor : "white"

    width: 190
    implicitWidth: 190
    implicitHeight: TabBar.tabBar ? TabBar.tabBar.tabHeight : 70
    font.pixelSize: 20

    contentItem: Row {
        spacing: 8
        // The icon's shape filled with the icon colour.
        Canvas {
            id: icon
            objectName: "tabIcon"
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            visible: tab.iconSource != ""
            opacity: tab.enabled ? 1.0 : 0.5

            function loadIcon() {
                if (tab.iconSource == "")
                    return
                if (isImageLoaded(tab.iconSource))
                    requestPaint()
                else
                    loadImage(tab.iconSource)
            }

            Component.onCompleted: loadIcon()
            onImageLoaded: requestPaint()
            Connections {
                target: tab
                function onIconSourceChanged() { icon.loadIcon() }
                function onIconColorChanged() { icon.requestPaint() }
            }

            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.clearRect(0, 0, width, height)
                if (tab.iconSource == "" || !isImageLoaded(tab.iconSource))
                    return
                ctx.globalCompositeOperation = "source-over"
                ctx.drawImage(tab.iconSource, 0, 0, width, height)
                ctx.globalCompositeOperation = "source-in"
                ctx.fillStyle = tab.iconColor
                ctx.fillRect(0, 0, width, height)
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tab.text
            font: tab.font
            color: tab.checked ? "black" : "white"
            opacity: tab.enabled ? 1.0 : 0.5
        }
    }

    background: Rectangle {
        color: tab.checked ? appStyle.backgroundColor : appStyle.themeColor
    }
}
