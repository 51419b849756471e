import QtQuick 2.15

// A header cell of the tables: 50 high, the title centred and wrapped, a
// separator on the right.
Rectangle {
    id: header
    property string title: typeof styleData !== "undefined" ? styleData.value : ""

    implicitHeight: 50
    height: 50
    color: appStyle.lightness(appStyle.backgroundColor, 0.97)

    Text {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 12
        text: header.title
        font.pixelSize: 18
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
    }

    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: appStyle.lightness(appStyle.backgroundColor, 0.8)
    }
}
