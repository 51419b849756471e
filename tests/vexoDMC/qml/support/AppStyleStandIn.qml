import QtQuick 2.15

// The colour scheme as the components read it from the main window's
// `appStyle`: the same names and values.
QtObject {
    property color themeColor: "#1976D2"
    property color backgroundColor: "#E6E6E6"
    property color frameBorderColor: "#064887"
    property color errorColor: "red"
    property color okColor: "#0BDC59"
    property color badColor: "#F02809"
    property color doubtColor: "#F0D909"
    property color themeColorDark: lightness(themeColor, 0.9)
    property color themeColorLight: lightness(themeColor, 1.1)
    property color backgroundColorDark: lightness(backgroundColor, 0.9)
    property color backgroundColorLight: lightness(backgroundColor, 1.1)

    function lightness(colorRGB, coefficient) {
        var c = Qt.lighter(colorRGB, 1.0)
        return Qt.hsla(c.hslHue, c.hslSaturation, Math.min(1.0, c.hslLightness * coefficient), c.a)
    }
    function lighter(colorRGB) { return lightness(colorRGB, 1.1) }
    function darker(colorRGB) { return lightness(colorRGB, 0.9) }
    function transparent(colorRGB, alpha) {
        var c = Qt.lighter(colorRGB, 1.0)
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }
    function toGrayColor(color) {
        var c = Qt.lighter(color, 1.0)
        var mean = (c.r + c.g + c.b) / 3
        return Qt.rgba(mean, mean, mean, c.a)
    }
    function autoEnabledColor(color, enabled) { return enabled ? color : toGrayColor(color) }
}
