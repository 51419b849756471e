import QtQuick 2.15
import QtQuick.Controls 2.15
import "styles"
import "text"

// The combo box of the client. Item texts come from an array model, or from
// a list model through its proxyData and the text role. The editable form is
// a text field with a button that opens the list.
ComboBox {
    id: control

    font.pixelSize: 18
    implicitHeight: 30

    // Turns an item's text into the one shown (a text of the media
    // server's own into the interface's language); null: as it is.
    property var textOf: null

    function itemText(index) {
        var text = rawItemText(index)
        return textOf ? textOf(text) : text
    }
    function rawItemText(index) {
        if (index < 0)
            return ""
        if (Array.isArray(model)) {
            var item = model[index]
            if (item === undefined)
                return ""
            return textRole !== "" && typeof item === "object" ? String(item[textRole]) : String(item)
        }
        if (model && model.proxyData !== undefined)
            return String(model.proxyData(index, textRole))
        return textAt(index)
    }

    displayText: itemText(currentIndex)

    delegate: ItemDelegate {
        width: control.width
        height: 30
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.itemText(index)
            font: control.font
            color: "black"
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: highlighted ? appStyle.lightness(appStyle.themeColor, 1.8) : "white"
        }
    }

    indicator: Canvas {
        id: triangle
        x: control.width - width - (control.editable ? 9 : 8)
        y: (control.height - height) / 2
        width: 12
        height: 8
        contextType: "2d"
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.moveTo(0, 0)
            ctx.lineTo(width, 0)
            ctx.lineTo(width / 2, height)
            ctx.closePath()
            ctx.fillStyle = control.enabled ? "black" : "grey"
            ctx.fill()
        }
        property bool controlEnabled: control.enabled
        onControlEnabledChanged: requestPaint()
    }

    contentItem: Loader {
        sourceComponent: control.editable ? editableText : plainText
    }

    Component {
        id: plainText
        Text {
            leftPadding: 6
            rightPadding: 24
            text: control.displayText
            font: control.font
            color: control.enabled ? "black" : "grey"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    Component {
        id: editableText
        Item {
            VexoTextField {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                anchors.rightMargin: 30
                font: control.font
                text: control.editText
                onTextEdited: control.editText = text
                onAccepted: control.accepted()
            }
            MouseArea {
                width: 30
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                onClicked: control.popup.visible ? control.popup.close() : control.popup.open()
            }
        }
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 30
        color: control.enabled ? "white" : appStyle.backgroundColor
        border.color: appStyle.frameBorderColor
        border.width: 1
        DottedFrame {
            anchors.fill: parent
            anchors.margins: 3
            visible: control.visualFocus
            color: Qt.lighter(parent.color, 1.0).hslLightness < 0.5 ? "white" : "black"
        }
    }
}
