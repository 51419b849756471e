import QtQuick 2.15

// The root of a component test page: the main window's helpers that the
// components reach by name (`appStyle`, `utils`, `globalObjects`,
// `vexoMainApplicationWindow`).
Item {
    id: standIn
    width: 900
    height: 640

    property QtObject appStyle: AppStyleStandIn {}
    property QtObject globalObjects: GlobalObjectsStandIn {}
    property Item vexoMainApplicationWindow: standIn
    property var openedObjects: []

    property QtObject utils: QtObject {
        function zeroFill(number, width) {
            var text = String(number)
            while (text.length < width)
                text = "0" + text
            return text
        }
        function createOneShotTimer(parent, duration, action) {
            var component = Qt.createComponent("qrc:/qml/components/SelfDestroyingTimer.qml")
            return component.createObject(parent, {"interval": duration, "action": action})
        }
    }

    // Records what a table or form would open in the main window.
    function createObjInMainContext(url, properties) {
        var list = openedObjects.slice()
        list.push({"url": url, "properties": properties})
        openedObjects = list
        return null
    }
}
