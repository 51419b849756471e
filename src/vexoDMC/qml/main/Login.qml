import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import VEXO 1.0

// The login window: direct sign-in to the media server named in the
// settings. Connect waits until start-up reports that a server runs.
Window {
    id: loginWindow
    objectName: "loginWindow"
    width: 420
    height: 300
    visible: true
    title: "Login"

    signal loginSuccessSignal()

    property bool serverIsRun: false
    property string status: serverIsRun ? "Ready" : "Waiting for the media server..."

    Connections {
        target: DESKTOP_UTILS
        function onLocalServerIsRunChanged(isRun) { loginWindow.serverIsRun = isRun }
    }

    Connections {
        target: NET
        function onFireTrAuth() {
            authController.trAuth({"sign": userField.text, "SID": SETTINGS.value("server/pwd", "")})
        }
    }

    AuthControllerBase {
        id: authController
        onSaAuth: {
            SETTINGS.setValue("server/user", userField.text)
            NET.amountAuthorizedConnections = NET.amountAuthorizedConnections + 1
            loginWindow.status = "Signed in"
            loginWindow.loginSuccessSignal()
            // The main window is shown now: the program goes on with it.
            loginWindow.close()
        }
        onSaFailed: loginWindow.status = "Sign-in failed"
    }

    Rectangle {
        anchors.fill: parent
        color: "#f4f4f4"

        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width * 0.8
            spacing: 12

            Label {
                text: "Server " + SETTINGS.value("server/ip", "") + ":" + SETTINGS.value("server/port", "")
            }
            TextField {
                id: userField
                objectName: "userField"
                Layout.fillWidth: true
                text: SETTINGS.value("server/user", "admin")
            }
            Button {
                id: connectButton
                objectName: "connectButton"
                Layout.fillWidth: true
                text: "Connect"
                enabled: loginWindow.serverIsRun
                onClicked: {
                    loginWindow.status = "Connecting..."
                    NET.isP2P = false
                    NET.isAdmin = true
                    NET.setParam("host", SETTINGS.value("server/ip", "127.0.0.1"))
                    NET.setParam("port", SETTINGS.value("server/port", 59351))
                    NET.setDefaultActionAfterConnected("fireTrAuth")
                    NET.makeConnectionSignal()
                }
            }
            Label {
                objectName: "statusLabel"
                text: loginWindow.status
            }
        }
    }
}
