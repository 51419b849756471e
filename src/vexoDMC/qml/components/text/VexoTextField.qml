import QtQuick 2.15
import QtQuick.Controls 2.15

// The text field of the client. `legalText` is the last accepted text;
// Escape brings it back while the field is modified.
TextField {
    id: control

    property string legalText
    readonly property bool modify: text !== legalText
    property bool inTable: false
    property bool isHandEdit: false

    signal changeFinished(string text)

    implicitHeight: 30
    font.pixelSize: 16
    selectByMouse: true
    persistentSelection: true
    leftPadding: 6
    rightPadding: 6
    topPadding: 2
    bottomPadding: 2
    // A read-only field looks like a disabled one: nothing suggests typing.
    readonly property bool takesTyping: enabled && !readOnly
    color: takesTyping ? "black" : "#606060"
    cursorVisible: takesTyping && activeFocus

    background: Rectangle {
        objectName: "fieldBackground"
        color: control.takesTyping ? "white" : appStyle.backgroundColor
        border.width: 1
        border.color: control.takesTyping ? appStyle.frameBorderColor : appStyle.backgroundColorDark
    }

    Component.onCompleted: legalText = text

    onActiveFocusChanged: {
        if (activeFocus)
            selectAll()
        else
            cursorPosition = 0
    }
    // A change while a key is down is typed; any other change while the
    // field has the focus selects the new text.
    onTextChanged: {
        if (activeFocus && !isHandEdit)
            selectAll()
    }
    Keys.onReleased: isHandEdit = false
    onEditingFinished: {
        if (modify)
            changeFinished(text)
    }

    Keys.onPressed: {
        isHandEdit = true
        if (event.key === Qt.Key_Escape && !event.isAutoRepeat && modify && !readOnly) {
            text = legalText
            selectAll()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: {
            var start = control.selectionStart
            var end = control.selectionEnd
            contextMenu.popup()
            control.select(start, end)
        }
    }

    Menu {
        id: contextMenu
        MenuItem {
            text: qsTr("Cut")
            enabled: !control.readOnly
            onTriggered: {
                control.isHandEdit = true
                control.cut()
                control.isHandEdit = false
            }
        }
        MenuItem { text: qsTr("Copy"); onTriggered: control.copy() }
        MenuItem {
            text: qsTr("Paste")
            enabled: !control.readOnly
            onTriggered: {
                control.isHandEdit = true
                control.paste()
                control.isHandEdit = false
            }
        }
    }
}
