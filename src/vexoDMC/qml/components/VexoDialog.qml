import QtQuick 2.15
import QtQuick.Layouts 1.15

// A message dialog in its own window-modal window, which belongs to the
// window it was opened from and stays in front of it: an image for its type,
// the text and its explanation, optional extra content below, and the
// standard buttons; any button closes it.
VexoFrame {
    id: dialog

    enum Type { Info, Question, Alert, Alarm }

    property int type: VexoDialog.Info
    property string text
    property string explanation
    property alias buttons: buttonBox.buttons
    property alias dialogButtonsBox: buttonBox
    default property alias extraContent: extraColumn.data

    isWindow: true
    centredOverParent: true
    // Over the window it was opened from also when it outlives that one.
    transientForOpener: true
    isTitleBar: true
    isControlButtons: true
    resizable: false
    initModality: Qt.WindowModal
    titleAlignment: Qt.AlignLeft
    background: appStyle.backgroundColor
    // Tall enough for its text, however many lines it wraps into, the extra
    // content and the buttons, one below the other.
    readonly property int neededHeight: Math.max(200, 2 * borderWidth + titleBar.height + 12
                                                 + message.implicitHeight + 12
                                                 + (extraColumn.height > 0 ? extraColumn.height + 12 : 0)
                                                 + buttonBox.height + 20)
    initSize: Qt.size(430, neededHeight)
    width: 430
    height: neededHeight

    // A size that changes while the dialog opens (its text laid out) keeps
    // the window's middle where it was.
    onInitSizeChanged: {
        if (window) {
            window.x -= Math.round((initSize.width - window.width) / 2)
            window.y -= Math.round((initSize.height - window.height) / 2)
            window.width = initSize.width
            window.height = initSize.height
        }
    }

    Component.onCompleted: {
        titleBar.buttons = titleBar.windowButtons.closeButton
        titleBar.icon.visible = true
        titleBar.windowButtons.closePressed.connect(dialog.close)
    }

    function close() {
        if (window)
            window.close()
        else
            dialog.destroy()
    }

    function imageOf(type) {
        switch (type) {
        case VexoDialog.Question: return "qrc:/img/dialog/question.png"
        case VexoDialog.Alert: return "qrc:/img/dialog/alert.png"
        case VexoDialog.Alarm: return "qrc:/img/dialog/alarm.png"
        }
        return "qrc:/img/dialog/info.png"
    }

    // The dialog's own items; the children a user declares go below the text.
    content: [
        RowLayout {
            id: message
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 12
            spacing: 12
            Image {
                objectName: "typeImage"
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                sourceSize: Qt.size(64, 64)
                source: dialog.imageOf(dialog.type)
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    id: mainText
                    objectName: "text"
                    Layout.fillWidth: true
                    text: dialog.text
                    font.pixelSize: 18
                    wrapMode: Text.WordWrap
                }
                Text {
                    objectName: "explanation"
                    Layout.fillWidth: true
                    text: dialog.explanation
                    visible: text !== ""
                    font.pixelSize: mainText.font.pixelSize * 0.9
                    wrapMode: Text.WordWrap
                }
            }
        },
        Column {
            id: extraColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: buttonBox.top
            anchors.margins: 12
            spacing: 6
        },
        VexoDialogButtonBox {
            id: buttonBox
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            onPressed: dialog.close()
        }
    ]
}
