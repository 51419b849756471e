import QtQuick 2.15

// One line that says in words why the media server refused or failed a
// user's action, from the answer's "ERRCODE" (a code reads differently per
// action: `codeTexts` maps a code to this screen's words). Empty and hidden
// until `show` is called; `clear` hides it again. Its height is kept while
// hidden when `keepSpace` is set, so that nothing below it moves.
Text {
    id: refusal

    property var codeTexts: ({})
    property bool keepSpace: false
    readonly property bool shown: text !== ""

    width: parent ? parent.width : implicitWidth
    height: shown || !keepSpace ? implicitHeight : fontMetrics.height
    visible: shown || keepSpace
    color: appStyle.errorColor
    font.pixelSize: 16
    wrapMode: Text.WordWrap
    text: ""

    FontMetrics {
        id: fontMetrics
        font: refusal.font
    }

    // The words for a failed answer.
    function wordsFor(answer, texts) {
        var code = answer && answer.ERRCODE !== undefined ? Number(answer.ERRCODE) : NaN
        // (a function gives the texts anew, in the language of the moment)
        var own = typeof texts === "function" ? texts() : (texts || codeTexts)
        if (own && own[code] !== undefined)
            return own[code]
        switch (code) {
        case 4000:
        case 4002:
            return qsTr("Only the administrator may do this.")
        case 5:
            return qsTr("The record no longer exists on the media server.")
        case 1:
        case 3:
            return qsTr("The media server failed to do it.")
        }
        if (isNaN(code))
            return qsTr("The media server refused it.")
        return qsTr("The media server refused it (code %1).").arg(code)
    }

    // Bound, so that a switch of the language says it again in the new one.
    function show(answer, texts) {
        text = Qt.binding(function() { return wordsFor(answer, texts) })
    }

    function say(words) {
        text = words
    }

    function clear() {
        text = ""
    }
}
