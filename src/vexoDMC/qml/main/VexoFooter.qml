import QtQuick 2.15
import QtQuick.Controls 2.15

// The status line: who is signed in, to which server, and whether the
// connection stands.
Rectangle {
    id: footer
    objectName: "vexoFooter"
    property color backgroundColor: "#E6E6E6"
    property bool connected: false
    property string user: ""
    property string connectionType: ""
    property string serverIp: ""
    property string remoteUser: ""

    height: 20
    color: backgroundColor

    function refresh(isConnected) {
        footer.user = SETTINGS.value("server/user", "")
        footer.connectionType = SETTINGS.value("generalSettings/connectionType", "")
        footer.serverIp = SETTINGS.value("server/ip", "")
        footer.remoteUser = SETTINGS.value("p2pServer/remoteUser", "")
        footer.connected = isConnected
    }

    Connections {
        target: NET
        function onConnectionState(isConnected) { footer.refresh(isConnected) }
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 6
        spacing: 4
        Label {
            objectName: "footerSign"
            font.pixelSize: 12
            text: qsTr("Sign") + ": " + footer.user + " |"
        }
        Label {
            objectName: "footerServer"
            font.pixelSize: 12
            text: footer.connectionType === "p2p" ? qsTr("P2P server") + ":"
                                                  : qsTr("Direct server ") + "(" + footer.serverIp + ") " + ":"
        }
        Label {
            objectName: "footerState"
            font.pixelSize: 12
            font.bold: true
            color: footer.connected ? "green" : "red"
            text: footer.connected ? qsTr("Connected") : qsTr("Disconnected")
        }
        Label {
            objectName: "footerRemote"
            font.pixelSize: 12
            visible: footer.connectionType === "p2p"
            text: " | " + qsTr("Remote server ID") + ": " + footer.remoteUser
        }
    }
}
