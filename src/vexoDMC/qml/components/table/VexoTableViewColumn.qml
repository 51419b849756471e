import QtQuick 2.15
import QtQuick.Controls 1.4

// A text column. The header shows the title in at most two lines of its
// 18 pixel font (it is 50 pixels high): a column is never narrower than that
// needs, so a longer title (another language) widens it instead of being
// cut.
TableViewColumn {
    id: column
    property int wrapMode: Text.NoWrap
    // The most lines a wrapped cell shows (the last one elided, by the
    // column's elide mode, when the text needs more).
    property int maximumLineCount: 1000
    // Turns a cell's value into the text shown; null: the value as it is.
    property var textOf: null
    elideMode: Text.ElideRight
    delegate: VexoTableViewColumnDelegate {
        wrapMode: column.wrapMode
        maximumLineCount: column.maximumLineCount
        value: column.textOf ? column.textOf(styleData.value) : styleData.value
    }

    // The header cell's margins around its text.
    readonly property int titlePadding: 16
    property FontMetrics titleMetrics: FontMetrics { font.pixelSize: 18 }
    // The narrowest width that shows the title whole in two lines.
    readonly property real titleWidth: {
        var words = String(title).split(" ").filter(function(word) { return word !== "" })
        if (words.length === 0)
            return 0
        var best = titleMetrics.advanceWidth(words.join(" "))
        for (var i = 1; i < words.length; ++i)
            best = Math.min(best, Math.max(titleMetrics.advanceWidth(words.slice(0, i).join(" ")),
                                           titleMetrics.advanceWidth(words.slice(i).join(" "))))
        return Math.ceil(best) + titlePadding + 2
    }
    function fitTitle() {
        if (width < titleWidth)
            width = titleWidth
    }
    onTitleWidthChanged: fitTitle()
    Component.onCompleted: fitTitle()
}
