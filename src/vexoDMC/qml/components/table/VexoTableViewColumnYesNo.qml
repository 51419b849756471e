import QtQuick 2.15
import QtQuick.Controls 1.4

// A boolean column: "Yes" in the ok colour, "No" in the bad colour.
VexoTableViewColumn {
    width: 60
    delegate: Item {
        readonly property bool yes: styleData.value === true || styleData.value === "true"
                                    || Number(styleData.value) === 1
        Text {
            anchors.fill: parent
            anchors.leftMargin: 7
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 20
            text: parent.yes ? qsTr("Yes") : qsTr("No")
            color: parent.yes ? appStyle.okColor : appStyle.badColor
        }
    }
}
