import QtQml 2.15

// What a form's text fields have sent: the values the media server last gave
// and those sent and not answered yet. A field whose editing ends without a
// change (its text is the stored value, or the value already on its way)
// sends nothing: leaving a field, or its form going busy, is no change.
// Lives in the GUI thread; owned by its form.
QtObject {
    // The row as the media server last gave it.
    property var stored: ({})
    // The text fields' values sent and not answered yet.
    property var pending: ({})

    // Whether the value of the key differs from the stored and the pending one.
    function changed(key, value) {
        var same = function(known) { return known !== undefined && String(known) === String(value) }
        return !same(stored[key]) && !same(pending[key])
    }
    // Sends the key's value with send(values) when it changed; true when it
    // was sent (send() returns whether it sent).
    function sendChanged(key, value, send) {
        if (!changed(key, value))
            return false
        var values = {}
        values[key] = value
        if (!send(values))
            return false
        pending = withValues(pending, [[key, value]])
        return true
    }
    // The media server gave these values of the row.
    function keep(entry) {
        var pairs = []
        for (var name in (entry || {}))
            pairs.push([name, entry[name]])
        stored = withValues(stored, pairs)
    }
    // An answer or a refusal came: nothing sent waits any more.
    function answered() {
        pending = {}
    }

    function withValues(map, pairs) {
        var next = {}
        for (var key in map)
            next[key] = map[key]
        for (var i = 0; i < pairs.length; ++i)
            next[pairs[i][0]] = pairs[i][1]
        return next
    }
}
