import QtQuick 2.15

// What a form uses of a controller item: its object number, the requests
// (only recorded here) and the answer signals, which the tests emit.
QtObject {
    property string objectNumber: "form-1"
    property var requests: []

    signal saCreate(var answer)
    signal saInfo(var answer)
    signal saUpdate(var answer)
    signal saGetList(var answer)
    signal saRemove(var answer)

    function record(name, params) {
        var list = requests.slice()
        list.push({"request": name, "params": params})
        requests = list
        return true
    }
    function trCreate(params) { return record("trCreate", params) }
    function trUpdate(params) { return record("trUpdate", params) }
    function trInfo(params) { return record("trInfo", params) }
}
