import QtQuick 2.15
import QtQuick.Layouts 1.15
import "buttons"

// Two lists of objects shown by their `name`, with buttons that move the
// selected item or all items to the other list. A tap selects an item, a
// double tap moves it; a moved item goes to the end of the other list.
Item {
    id: selector

    property var model_left: []
    property var model_right: []
    property string left_title: qsTr("Left list")
    property string right_title: qsTr("Right list")
    // "left" or "right" with the selected row, or "" with -1.
    property string selectedSide: ""
    property int selectedIndex: -1

    width: 500
    height: 300

    function clearSelection() {
        selectedSide = ""
        selectedIndex = -1
    }

    function moveItem(side, index) {
        var from = (side === "left" ? model_left : model_right).slice()
        var to = (side === "left" ? model_right : model_left).slice()
        if (index < 0 || index >= from.length)
            return
        to.push(from.splice(index, 1)[0])
        if (side === "left") {
            model_left = from
            model_right = to
        } else {
            model_right = from
            model_left = to
        }
        clearSelection()
    }

    function moveAllRight() {
        model_right = model_right.concat(model_left)
        model_left = []
        clearSelection()
    }

    function moveAllLeft() {
        model_left = model_left.concat(model_right)
        model_right = []
        clearSelection()
    }

    function moveSelectedRight() {
        if (selectedSide === "left")
            moveItem("left", selectedIndex)
    }

    function moveSelectedLeft() {
        if (selectedSide === "right")
            moveItem("right", selectedIndex)
    }

    component SideList: ColumnLayout {
        id: sideList
        property string side
        property string title
        property var items: []
        spacing: 4
        Text {
            text: sideList.title
            font.pixelSize: 16
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            border.color: appStyle.frameBorderColor
            border.width: 1
            ListView {
                id: view
                objectName: sideList.side + "List"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: sideList.items
                delegate: Rectangle {
                    objectName: sideList.side + "Row" + index
                    width: view.width
                    height: 40
                    readonly property bool selected: selector.selectedSide === sideList.side
                                                     && selector.selectedIndex === index
                    color: selected ? "lightblue" : (index % 2 === 0 ? "#EEEEEE" : "#DDDDDD")
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        text: modelData.name
                        font.pixelSize: 16
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            selector.selectedSide = sideList.side
                            selector.selectedIndex = index
                        }
                        onDoubleClicked: selector.moveItem(sideList.side, index)
                    }
                }
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 8
        SideList {
            side: "left"
            title: selector.left_title
            items: selector.model_left
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 6
            VexoButton {
                objectName: "allRightButton"
                text: ">>"
                baseWidth: 60
                enabled: selector.model_left.length > 0
                onClicked: selector.moveAllRight()
            }
            VexoButton {
                objectName: "rightButton"
                text: ">"
                baseWidth: 60
                enabled: selector.selectedSide === "left"
                onClicked: selector.moveSelectedRight()
            }
            VexoButton {
                objectName: "leftButton"
                text: "<"
                baseWidth: 60
                enabled: selector.selectedSide === "right"
                onClicked: selector.moveSelectedLeft()
            }
            VexoButton {
                objectName: "allLeftButton"
                text: "<<"
                baseWidth: 60
                enabled: selector.model_right.length > 0
                onClicked: selector.moveAllLeft()
            }
        }
        SideList {
            side: "right"
            title: selector.right_title
            items: selector.model_right
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
