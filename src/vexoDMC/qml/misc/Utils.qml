import QtQuick 2.15

// Helpers shared by the client's pages: number and time texts, dates,
// dynamic objects, one-shot timers and the video rotation transform.
QtObject {
    id: utils

    function formatHHMMSS(value) {
        var total = Math.floor(Number(value))
        var hours = Math.floor(total / 3600)
        var minutes = Math.floor((total % 3600) / 60)
        var seconds = total % 60
        function two(n) { return ("0" + n).slice(-2) }
        return two(hours) + ":" + two(minutes) + ":" + two(seconds)
    }

    function formatNumber(value, n, x, s, c) {
        var re = "\\d(?=(\\d{" + (x || 3) + "})+" + (n > 0 ? "\\D" : "$") + ")"
        var num = Number(value).toFixed(Math.max(0, ~~n))
        return (c ? num.replace(".", c) : num).replace(new RegExp(re, "g"), "$&" + (s || ","))
    }

    // A device type's name by its code, in the interface's language.
    function deviceTypeName(code) {
        switch (Number(code)) {
        case 1: return qsTr("Undefined")
        case 2: return qsTr("IP camera")
        case 3: return qsTr("USB camera")
        case 4: return qsTr("File")
        case 5: return qsTr("Screen")
        }
        return ""
    }

    // A user's first or last name as shown and edited: none is empty, and
    // so is the "n/a" that older media servers stored for the names of the
    // users they made themselves (a placeholder, never a name anyone gave).
    function personName(value) {
        if (value === undefined || value === null || String(value) === "n/a")
            return ""
        return String(value)
    }

    // A text the media server stores in its own words (a default or a
    // state), in the interface's language; any other text as it is.
    function serverText(value) {
        if (value === undefined || value === null)
            return ""
        switch (String(value)) {
        case "Unidentified object": return qsTr("Unidentified object")
        case "created": return qsTr("created")
        case "max tries": return qsTr("max tries")
        case "cancelled...": return qsTr("cancelled...")
        case "waiting...": return qsTr("waiting...")
        case "Undefined channel": return qsTr("Undefined channel")
        case "n/a": return qsTr("n/a")
        case "IP Camera": return qsTr("IP Camera")
        case "USB Camera": return qsTr("USB Camera")
        case "Screen": return qsTr("Screen")
        // Why the YouTube live stream does not run.
        case "YouTube stream key is missing": return qsTr("YouTube stream key is missing")
        case "YouTube stream key is not URL-safe": return qsTr("YouTube stream key is not URL-safe")
        case "YouTube stream key not found": return qsTr("YouTube stream key not found")
        case "YouTube server url not found": return qsTr("YouTube server url not found")
        case "waiting for the camera's picture": return qsTr("waiting for the camera's picture")
        case "the ingest server refused the stream": return qsTr("the ingest server refused the stream")
        case "the ingest server was not found": return qsTr("the ingest server was not found")
        case "the ingest server cannot be reached": return qsTr("the ingest server cannot be reached")
        case "the ingest server does not take data": return qsTr("the ingest server does not take data")
        }
        var badServer = "YouTube server url is not an rtmp or rtmps URL with a host: "
        if (String(value).indexOf(badServer) === 0)
            return qsTr("YouTube server url is not an rtmp or rtmps URL with a host: %1")
                   .arg(String(value).substring(badServer.length))
        return String(value)
    }

    function createDynamicObject(parent, url, properties) {
        var props = properties ? properties : {}
        var initProperties = {}
        appendProp2Object(props, initProperties, true)
        props.url = url
        props.objectsSettingName = url
        props.initProperties = initProperties
        props.parent = parent
        props.parentItem = props.parentItem ? props.parentItem : parent
        var component = Qt.createComponent(url, Component.PreferSynchronous)
        if (component.status === Component.Error)
            throw component.errorString()
        if (component.status !== Component.Ready)
            return null
        return component.createObject(parent, props)
    }

    function createDate(year, month, date) {
        var d = new Date(year, month, date)
        if (d.getFullYear() !== Number(year) || d.getMonth() !== Number(month) || d.getDate() !== Number(date))
            return undefined
        return d
    }

    function zeroFill(number, width) {
        var text = String(number)
        width -= text.length
        if (width > 0)
            return new Array(width + (/\./.test(text) ? 2 : 1)).join("0") + text
        return text
    }

    function isNumeric(value) {
        var n = parseFloat(value)
        return !isNaN(n) && isFinite(value)
    }

    function appendProp2Object(src, dst, appendMode) {
        for (var key in src) {
            if (appendMode || dst.hasOwnProperty(key))
                dst[key] = src[key]
        }
    }

    function isColorDark(color) {
        if (String(color) === "#00000000")
            return false
        return Qt.lighter(color, 1.0).hslLightness < 0.5
    }

    function createOneShotTimer(parent, duration, action) {
        var component = Qt.createComponent("qrc:/qml/components/SelfDestroyingTimer.qml",
                                           Component.PreferSynchronous)
        if (component.status !== Component.Ready) {
            console.exception("SelfDestroyingTimer compent not ready!")
            return
        }
        component.createObject(parent, {"interval": duration, "action": action})
    }

    function getRotationMatrix(item, mirrorVertically, mirrorHorizontally, rotationAngle, ignoreAspectRatio) {
        if (arguments.length < 5)
            console.assert(false, "Incomplete list of arguments")
        var angle = ((Number(rotationAngle) % 360) + 360) % 360
        var a = angle * Math.PI / 180
        var w = item.width
        var h = item.height
        var r = w / h
        var cos = Math.cos(a)
        var sin = Math.sin(a)
        var X = {x: cos, y: sin, z: 0, w: 0}
        var Y = {x: -sin, y: cos, z: 0, w: 0}

        if (angle === 90) {
            X.w = h * cos
            Y.w = w * sin
        } else if (angle === 180) {
            X.w = -w * cos
            Y.w = -h * cos
        } else if (angle === 270) {
            X.w = -h * sin
        }

        if (ignoreAspectRatio) {
            if (angle === 90) {
                Y.x /= r; X.y *= r; Y.w = h * sin
            } else if (angle === 270) {
                Y.x /= r; X.y *= r; X.w = -w * sin
            }
        } else {
            if (angle === 90) {
                Y.x /= r; Y.w = h * sin; X.y /= r; X.w = (w - h / r) / 2
            } else if (angle === 270) {
                Y.x /= r; X.y /= r; X.w = w / 2 + (h / r) / 2
            }
        }

        if (mirrorVertically) {
            if (angle === 0) {
                Y.y = -Y.y; Y.w += h
            } else if (angle === 90) {
                X.y = -X.y; X.w = -X.w + w
            } else if (angle === 180) {
                Y.y = -Y.y; Y.w -= h
            } else if (angle === 270) {
                X.y = -X.y
                X.w -= ignoreAspectRatio ? w : h / r
            }
        }

        if (mirrorHorizontally) {
            if (angle === 0) {
                X.x = -X.x; X.w += w
            } else if (angle === 90) {
                Y.x = -Y.x; Y.w -= h
            } else if (angle === 180) {
                X.x = -X.x; X.w -= w
            } else if (angle === 270) {
                Y.x = -Y.x; Y.w += h
            }
        }

        return Qt.matrix4x4(X.x, X.y, X.z, X.w,
                            Y.x, Y.y, Y.z, Y.w,
                            0, 0, 1, 0,
                            0, 0, 0, 1)
    }
}
