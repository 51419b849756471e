import QtQuick 2.15
import QtGraphicalEffects 1.15
import "../styles"

// The push button of the client: theme colours per state, optional icon
// placed by `display`, checkable.
FocusScope {
    id: control

    enum Display { IconOnly, TextOnly, TextBeforeIcon, TextBehindIcon, TextUnderIcon, TextAtopIcon }
    enum Alignment { Center, Left, Right, Top, Bottom }

    property string text
    property font font: Qt.font({"pixelSize": 20})
    property VexoIcon icon: VexoIcon {}
    property real radius: 0
    property bool checkable: false
    property bool checked: false
    property int display: VexoButton.TextOnly
    property int alignment: VexoButton.Center
    property int spacing: 5
    readonly property bool hovered: mouseArea.containsMouse
    readonly property bool down: mouseArea.pressed

    // Colours of the states.
    property color baseBackground: appStyle.themeColor
    property color baseBorder: "white"
    property color baseText: "white"
    property color hoveredBackground: appStyle.themeColorLight
    property color pressedBorder: appStyle.frameBorderColor
    property color checkedBorder: appStyle.frameBorderColor
    property color disabledBackground: appStyle.backgroundColorDark
    property color disabledText: "grey"

    signal clicked()
    signal pressed()
    signal released()
    signal canceled()
    signal containsMouse(bool state)

    // The width the button takes when what it shows fits in it; a longer
    // text (a language with longer words) widens the button to the text.
    property real baseWidth: 110
    // The width of the icon and the whole text side by side (or above each
    // other), without the padding.
    readonly property real contentWidth: {
        var textWidth = content.textShown ? label.implicitWidth : 0
        var iconWidth = content.iconShown ? icon.width : 0
        if (content.vertical)
            return Math.max(textWidth, iconWidth)
        return textWidth + iconWidth + (textWidth > 0 && iconWidth > 0 ? spacing : 0)
    }
    implicitWidth: Math.max(baseWidth, Math.ceil(contentWidth) + 12)
    implicitHeight: 34
    activeFocusOnTab: true

    readonly property color currentBackground: !enabled ? disabledBackground
                                                        : (hovered && !down ? hoveredBackground : baseBackground)
    readonly property color currentBorder: !enabled ? disabledText
                                                    : (down ? pressedBorder : (checked ? checkedBorder : baseBorder))
    readonly property color currentText: enabled ? baseText : disabledText

    function click() {
        if (!enabled)
            return
        if (checkable)
            checked = !checked
        clicked()
    }

    Rectangle {
        id: background
        anchors.fill: parent
        radius: control.radius
        color: control.currentBackground
        border.color: control.currentBorder
        border.width: 1
        Behavior on color { enabled: control.enabled; ColorAnimation { duration: 200 } }
        Behavior on border.color { enabled: control.enabled; ColorAnimation { duration: 200 } }
    }

    DottedFrame {
        anchors.fill: parent
        anchors.margins: 4
        visible: control.activeFocus
        color: "white"
    }

    Grid {
        id: content
        readonly property bool iconShown: control.icon.visible && control.display !== VexoButton.TextOnly
        readonly property bool textShown: control.text !== "" && control.display !== VexoButton.IconOnly
        readonly property bool vertical: control.display === VexoButton.TextUnderIcon
                                         || control.display === VexoButton.TextAtopIcon
        readonly property bool textFirst: control.display === VexoButton.TextBeforeIcon
                                          || control.display === VexoButton.TextAtopIcon
        columns: vertical ? 1 : 2
        spacing: iconShown && textShown ? control.spacing : 0
        layoutDirection: !vertical && textFirst ? Qt.RightToLeft : Qt.LeftToRight
        verticalItemAlignment: Grid.AlignVCenter
        horizontalItemAlignment: Grid.AlignHCenter
        x: control.alignment === VexoButton.Left ? 6
           : control.alignment === VexoButton.Right ? control.width - width - 6 : (control.width - width) / 2
        y: control.alignment === VexoButton.Top ? 4
           : control.alignment === VexoButton.Bottom ? control.height - height - 4 : (control.height - height) / 2

        Item {
            id: iconBox
            visible: content.iconShown && !(content.vertical && content.textFirst)
            width: control.icon.width
            height: control.icon.height
            Image {
                id: iconImage
                anchors.fill: parent
                source: control.icon.source
                sourceSize: Qt.size(width, height)
                fillMode: Image.PreserveAspectFit
                visible: control.enabled
            }
            ColorOverlay {
                anchors.fill: parent
                source: iconImage
                color: "#80808080"
                visible: !control.enabled
            }
        }
        Text {
            id: label
            visible: content.textShown
            text: control.text
            font: control.font
            color: control.currentText
            elide: Text.ElideRight
            width: Math.min(implicitWidth, Math.max(0, control.width - 12
                                                    - (content.iconShown && !content.vertical ? iconBox.width + control.spacing : 0)))
        }
        Item {
            visible: content.iconShown && content.vertical && content.textFirst
            width: control.icon.width
            height: control.icon.height
            Image {
                anchors.fill: parent
                source: control.icon.source
                sourceSize: Qt.size(width, height)
                fillMode: Image.PreserveAspectFit
                opacity: control.enabled ? 1.0 : 0.5
            }
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        onContainsMouseChanged: control.containsMouse(containsMouse)
        onPressed: {
            control.forceActiveFocus(Qt.MouseFocusReason)
            control.pressed()
        }
        onReleased: control.released()
        onCanceled: control.canceled()
        onExited: if (pressed) control.canceled()
        onClicked: control.click()
    }

    Keys.onPressed: {
        if (!event.isAutoRepeat && (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                                    || event.key === Qt.Key_Enter)) {
            control.click()
            event.accepted = true
        }
    }
}
