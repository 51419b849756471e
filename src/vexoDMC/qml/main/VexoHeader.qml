import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../components/buttons"

// The main window's header: the tabs on the left, help and exit on the right.
Rectangle {
    id: header
    objectName: "vexoHeader"
    property alias tabBar: tabBar
    property var closeAction: null
    property string helpUrl: ""

    height: 70
    color: appStyle.themeColor

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        MainTabBar {
            id: tabBar
            Layout.fillHeight: true
        }
        Item { Layout.fillWidth: true }
        ButtonHelp {
            objectName: "buttonHelp"
            onClicked: DESKTOP_UTILS.openUrl(header.helpUrl)
        }
        ButtonExit {
            objectName: "buttonExit"
            onClicked: if (header.closeAction) header.closeAction.trigger()
        }
    }
}
