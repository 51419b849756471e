import QtQuick 2.15

// The colour scheme of the client's windows.
QtObject {
    id: style

    property color themeColor: "#1976D2"
    property color backgroundColor: "#E6E6E6"
    property color frameBorderColor: "#064887"
    property color errorColor: "red"
    property color okColor: "#0BDC59"
    property color badColor: "#F02809"
    property color doubtColor: "#F0D909"

    property color themeColorDark: darker(themeColor)
    property color themeColorLight: lighter(themeColor)
    property color backgroundColorDark: darker(backgroundColor)
    property color backgroundColorLight: lighter(backgroundColor)

    // The colour with its HSL lightness multiplied by the coefficient.
    function lightness(colorRGB, coefficient) {
        var c = Qt.lighter(colorRGB, 1.0)
        var l = Math.max(0, Math.min(1, c.hslLightness * coefficient))
        return Qt.hsla(c.hslHue, c.hslSaturation, l, c.a)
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
    function autoEnabledColor(color, enabled) {
        return enabled ? color : toGrayColor(color)
    }
}
