import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import VEXO 1.0
import "../misc"

// The login window: chooses how to reach a media server (on this machine,
// through the relay server by its server ID and key, or by address), connects,
// signs in (signing up with the relay server first when needed) and hands over
// to the main window. The direct modes sign in with a password typed here,
// of which only the SHA-512 hash leaves the window; by address also with any
// login.
Window {
    id: loginWindow
    objectName: "loginWindow"
    width: 450
    height: 250
    // Centred on its screen, also when other windows cover the screen (a
    // window manager would put it in a corner left free, or under them).
    x: Screen.virtualX + (Screen.width - width) / 2
    y: Screen.virtualY + (Screen.height - height) / 2
    visible: true
    title: "Quendra"

    signal loginSuccessSignal()

    property VexoAppStyle appStyle: VexoAppStyle {}
    property Utils utils: Utils {}
    property bool serverIsRun: false
    property bool infoIsError: false
    // From Connect until the sign-in succeeds or fails; each wait for the
    // server (connection, sign-up, sign-in, key test) may last at most
    // answerTimeoutMs.
    property bool connecting: false
    property int answerTimeoutMs: 10000
    property string target: ""

    function connectionTypeIndex(type) {
        return type === "p2p" ? 1 : (type === "byIP" ? 2 : 0)
    }

    function setInfo(text, isError) {
        infoLabel.text = text
        loginWindow.infoIsError = isError
    }

    // The login failed: the connection is given up and the reason shown;
    // Connect is offered again.
    function loginFailed(reason) {
        answerTimer.stop()
        loginWindow.connecting = false
        NET.closeConnectionSignal()
        setInfo(reason, true)
    }

    // Why a connection attempt failed, by its QAbstractSocket::SocketError;
    // empty for the errors after which the network tries again by itself.
    function connectionErrorText(socketError) {
        switch (socketError) {
        case 0: return qsTr("%1 refused the connection").arg(loginWindow.target)
        case 2: return qsTr("Server %1 not found").arg(loginWindow.target)
        case 7: return qsTr("Network error while connecting to %1").arg(loginWindow.target)
        }
        return ""
    }

    // Fills the form from {"entry": {connectionType, remoteUser, localServerIP,
    // localServerUser, p2pKey}}, storing each value back.
    function populateForm(mapParams) {
        var entry = mapParams.entry
        var type = entry.connectionType
        if (type !== "local" && type !== "p2p" && type !== "byIP")
            type = "local"
        contentLayout.state = type
        connectCombo.currentIndex = connectionTypeIndex(type)
        ipField.text = entry.localServerIP
        SETTINGS.setValue("server/ip", ipField.text)
        serverIdField.text = entry.remoteUser
        SETTINGS.setValue("p2pServer/remoteUser", serverIdField.text)
        passwordField.text = entry.p2pKey
        SETTINGS.setValue("p2pServer/key", passwordField.text)
        // The login of the last direct or relay sign-in is shown again (the
        // three names are suggestions); "admin", which the local mode
        // stores, leaves the first suggestion.
        var user = entry.localServerUser === undefined ? "" : String(entry.localServerUser)
        var userIndex = userCombo.find(user)
        if (userIndex >= 0)
            userCombo.currentIndex = userIndex
        if (user !== "" && user !== "admin") {
            userCombo.editText = user
            SETTINGS.setValue("server/user", user)
        }
    }

    function connect2server() {
        var host
        var port
        var action = "fireTrAuth"
        if (contentLayout.state === "local") {
            ipField.text = "127.0.0.1"
            SETTINGS.setValue("server/ip", "127.0.0.1")
            host = SETTINGS.value("server/ip", "127.0.0.1")
            port = SETTINGS.value("server/port", 59351)
        } else if (contentLayout.state === "p2p") {
            host = SETTINGS.value("p2pServer/ip", "")
            port = SETTINGS.value("p2pServer/port", 59360)
            if (SETTINGS.value("p2pServer/user", "") === "" || SETTINGS.value("p2pServer/pwd", "") === "")
                action = "fireTrSignUp"
            NET.remoteSign = SETTINGS.value("p2pServer/remoteUser", "")
        } else {
            host = SETTINGS.value("server/ip", "")
            port = SETTINGS.value("server/port", 59351)
        }
        // The sign-in itself is never wrapped: over the relay it goes to the
        // relay server.
        NET.isWrapMessageForP2P = false
        loginWindow.target = host + ":" + port
        loginWindow.connecting = true
        answerTimer.restart()
        NET.setDefaultActionAfterConnected(action)
        NET.setParam("host", host)
        NET.setParam("port", port)
        NET.makeConnectionSignal()
    }

    // The hash of the password typed for the sign-in under way: kept in
    // "server/pwd" only once the sign-in has succeeded.
    property string typedPwdHash: ""

    function loginSucceeded() {
        if (typedPwdHash !== "") {
            SETTINGS.setValue("server/pwd", typedPwdHash)
            typedPwdHash = ""
        }
        answerTimer.stop()
        loginWindow.connecting = false
        NET.amountAuthorizedConnections = NET.amountAuthorizedConnections + 1
        loginWindow.loginSuccessSignal()
        loginWindow.hide()
        loginWindow.close()
    }

    Component.onCompleted: {
        // Above the windows already there (another client's main window).
        Qt.callLater(function() {
            loginWindow.raise()
            loginWindow.requestActivate()
        })
        populateForm({"entry": {
            "connectionType": SETTINGS.value("generalSettings/connectionType", "local"),
            "remoteUser": SETTINGS.value("p2pServer/remoteUser", ""),
            "localServerIP": SETTINGS.value("server/ip", ""),
            "localServerUser": SETTINGS.value("server/user", ""),
            "p2pKey": SETTINGS.value("p2pServer/key", "")
        }})
    }

    Connections {
        target: DESKTOP_UTILS
        function onLocalServerIsRunChanged(isRun) {
            if (isRun)
                loginWindow.serverIsRun = true
        }
    }

    Timer {
        id: answerTimer
        interval: loginWindow.answerTimeoutMs
        onTriggered: {
            if (loginWindow.connecting)
                loginWindow.loginFailed(qsTr("No answer from %1 within %2 seconds")
                                        .arg(loginWindow.target).arg(Math.round(interval / 1000)))
        }
    }

    Connections {
        target: NET
        function onConnectionError(socketError) {
            if (!loginWindow.connecting)
                return
            var reason = loginWindow.connectionErrorText(socketError)
            if (reason !== "")
                loginWindow.loginFailed(reason)
        }
        function onConnectionState(isConnected) {
            // Connected: now the sign-in answer is awaited.
            if (isConnected && loginWindow.connecting) {
                loginWindow.setInfo(qsTr("Connected to %1, signing in...").arg(loginWindow.target), false)
                answerTimer.restart()
            }
        }
        function onFireTrSignUp() {
            auth.trSignup({"values": {"peerType": 1}})
        }
        function onFireTrAuth() {
            var user
            var password
            if (NET.isP2P) {
                user = SETTINGS.value("p2pServer/user", "")
                password = SETTINGS.value("p2pServer/pwd", "")
            } else {
                user = SETTINGS.value("server/user", "")
                password = loginWindow.typedPwdHash !== "" ? loginWindow.typedPwdHash
                                                           : SETTINGS.value("server/pwd", "")
            }
            NET.setSign(user)
            NET.setPwd(password)
            auth.trAuth({"sign": user, "SID": password})
        }
    }

    AuthControllerBase {
        id: auth
        onSaSignup: function(mapParams) {
            NET.closeConnectionSignal()
            if (NET.isP2P && mapParams.entry) {
                SETTINGS.setValue("p2pServer/user", mapParams.entry.sign)
                SETTINGS.setValue("p2pServer/pwd", mapParams.entry.pwd)
            }
            loginWindow.connect2server()
        }
        onSaFailed: {
            if (!NET.isP2P) {
                loginWindow.loginFailed(qsTr("Wrong login or password"))
                return
            }
            NET.closeConnectionSignal()
            SETTINGS.setValue("p2pServer/user", "")
            SETTINGS.setValue("p2pServer/pwd", "")
            loginWindow.connect2server()
        }
        onSaAuth: function(mapParams) {
            if (mapParams.RES !== true) {
                // The server answered and could not sign in (its database out
                // of reach): its reason, not the time-out's.
                if (loginWindow.connecting)
                    loginWindow.loginFailed(mapParams.exception_description
                                            ? String(mapParams.exception_description)
                                            : qsTr("The server could not sign you in"))
                return
            }
            if (NET.isP2P) {
                NET.isWrapMessageForP2P = true
                appController.trTestP2PAccess({})
            } else {
                loginWindow.loginSucceeded()
            }
        }
        // The media server refused the relay key.
        onSrKeyIsEmpty: loginWindow.loginFailed(qsTr("Password is empty!"))
        onSrKeyIsNotMatch: loginWindow.loginFailed(qsTr("Password is invalid!"))
    }

    AppController {
        id: appController
        onSaTestP2PAccess: loginWindow.loginSucceeded()
    }

    Rectangle {
        anchors.fill: parent
        color: appStyle.backgroundColorLight

        ColumnLayout {
            id: contentLayout
            objectName: "contentLayout"
            anchors.fill: parent
            anchors.margins: 6
            spacing: 2
            // Set from the stored connection type when the window is complete.

            states: [
                State {
                    name: "local"
                    PropertyChanges { target: ipRow; visible: false }
                    PropertyChanges { target: serverIdRow; visible: false }
                    PropertyChanges { target: userRow; visible: false }
                    PropertyChanges { target: passwordRow; visible: false }
                    StateChangeScript { script: { NET.isAdmin = true; NET.isP2P = false } }
                },
                State {
                    name: "p2p"
                    PropertyChanges { target: ipRow; visible: false }
                    PropertyChanges { target: userPasswordRow; visible: false }
                    StateChangeScript { script: { NET.isAdmin = false; NET.isP2P = true } }
                },
                State {
                    name: "byIP"
                    PropertyChanges { target: serverIdRow; visible: false }
                    PropertyChanges { target: passwordRow; visible: false }
                    StateChangeScript { script: { NET.isAdmin = false; NET.isP2P = false } }
                }
            ]
            onStateChanged: SETTINGS.setValue("generalSettings/connectionType", state)

            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Video Surveillance Software")
                font.pixelSize: 22
                font.bold: true
                color: appStyle.themeColor
            }

            RowLayout {
                Layout.fillWidth: true
                Label { font.pixelSize: 14; text: qsTr("Connect"); Layout.preferredWidth: 110 }
                ComboBox {
                    id: connectCombo
                    objectName: "connectCombo"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    font.pixelSize: 14
                    model: [qsTr("Local"), qsTr("Remote/network"), qsTr("By IP address")]
                    onActivated: function(index) {
                        contentLayout.state = index === 1 ? "p2p" : (index === 2 ? "byIP" : "local")
                    }
                }
            }
            RowLayout {
                id: ipRow
                Layout.fillWidth: true
                Label { font.pixelSize: 14; text: qsTr("IP address"); Layout.preferredWidth: 110 }
                TextField { id: ipField; objectName: "ipField"; Layout.fillWidth: true; Layout.preferredHeight: 32; font.pixelSize: 14; selectByMouse: true }
            }
            RowLayout {
                id: serverIdRow
                Layout.fillWidth: true
                Label { font.pixelSize: 14; text: qsTr("Server ID"); Layout.preferredWidth: 110 }
                TextField { id: serverIdField; objectName: "serverIdField"; Layout.fillWidth: true; Layout.preferredHeight: 32; font.pixelSize: 14; selectByMouse: true }
            }
            RowLayout {
                id: userRow
                Layout.fillWidth: true
                Label { font.pixelSize: 14; text: qsTr("Username"); Layout.preferredWidth: 110 }
                // Any login may be typed; the three names are offered.
                ComboBox {
                    id: userCombo
                    objectName: "userCombo"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    font.pixelSize: 14
                    editable: true
                    selectTextByMouse: true
                    model: ["user1", "user2", "user3"]
                }
            }
            // The password of a direct sign-in: only its hash leaves the
            // window (and is kept in "server/pwd").
            RowLayout {
                id: userPasswordRow
                Layout.fillWidth: true
                Label { font.pixelSize: 14; text: qsTr("Password"); Layout.preferredWidth: 110 }
                TextField {
                    id: userPasswordField
                    objectName: "userPasswordField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    font.pixelSize: 14
                    selectByMouse: true
                    echoMode: TextInput.Password
                    onAccepted: if (connectButton.enabled) connectButton.clicked()
                }
            }
            RowLayout {
                id: passwordRow
                Layout.fillWidth: true
                Label { font.pixelSize: 14; text: qsTr("Password"); Layout.preferredWidth: 110 }
                TextField {
                    id: passwordField
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    font.pixelSize: 14
                    selectByMouse: true
                    echoMode: maskBox.checked ? TextInput.Password : TextInput.Normal
                }
                CheckBox { id: maskBox; objectName: "maskBox"; Layout.preferredHeight: 32; font.pixelSize: 14; text: qsTr("Mask"); checked: true }
            }
            Label {
                id: infoLabel
                objectName: "infoLabel"
                font.pixelSize: 14
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: loginWindow.infoIsError ? appStyle.errorColor : appStyle.themeColor
            }
            Item { Layout.fillHeight: true }
            Button {
                id: connectButton
                objectName: "connectButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.minimumWidth: 150
                Layout.preferredHeight: 34
                font.pixelSize: 14
                enabled: loginWindow.serverIsRun && !loginWindow.connecting
                text: !loginWindow.serverIsRun ? qsTr("Wait...")
                                               : (loginWindow.connecting ? qsTr("Connecting...") : qsTr("Connect"))
                onClicked: {
                    SETTINGS.setValue("server/ip", ipField.text)
                    SETTINGS.setValue("p2pServer/remoteUser", serverIdField.text)
                    SETTINGS.setValue("p2pServer/key", passwordField.text)
                    if (contentLayout.state === "local")
                        SETTINGS.setValue("server/user", "admin")
                    else
                        SETTINGS.setValue("server/user", userCombo.editText.trim())
                    if (contentLayout.state !== "p2p")
                        loginWindow.typedPwdHash = auth.passwordHash(userPasswordField.text)
                    loginWindow.connect2server()
                    loginWindow.setInfo(qsTr("Connecting to %1...").arg(loginWindow.target), false)
                }
            }
        }
    }
}
