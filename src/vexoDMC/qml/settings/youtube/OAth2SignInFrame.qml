import QtQuick 2.15
import QtWebEngine 1.10
import "../../components"

// The YouTube sign-in: the provider's authorisation page in an embedded web
// view, for an installed program with the loopback redirect. The page's
// navigation to the redirect address is stopped here and its "code" is
// exchanged for the tokens, which go to the owner's YouTube row through the
// controller it was given. The provider's base address, the redirect address
// and the sign-in client come from the client's settings (read with defaults,
// never written). No token, code or secret is logged.
VexoFrame {
    id: signIn
    objectName: "youtubeSignIn"

    property var controller: null
    readonly property string authBaseUrl: String(SETTINGS.value("youtube/signInAuthBaseUrl",
                                                                 "https://accounts.google.com"))
    readonly property string redirectUri: String(SETTINGS.value("youtube/signInRedirectUri", "http://127.0.0.1"))
    readonly property string scope: "https://www.googleapis.com/auth/youtube.upload"
                                    + " https://www.googleapis.com/auth/youtube.readonly"
    // Set once a code was taken: the page's later navigations are ignored.
    property bool exchanging: false

    title: qsTr("YouTube sign in")
    isWindow: true
    isTitleBar: true
    isControlButtons: true
    titleAlignment: Qt.AlignLeft
    resizable: false
    initSize: Qt.size(480, 600)
    initModality: Qt.ApplicationModal

    ColorAnimation on background {
        from: appStyle.themeColor
        to: "white"
        duration: 1000
    }

    Component.onCompleted: {
        titleBar.buttons = titleBar.windowButtons.closeButton
        titleBar.icon.visible = true
    }

    function authorisationUrl() {
        return authBaseUrl + "/o/oauth2/auth"
                + "?client_id=" + encodeURIComponent(globalObjects.youtubeProgrammSideClientId)
                + "&redirect_uri=" + encodeURIComponent(redirectUri)
                + "&scope=" + encodeURIComponent(scope)
                + "&response_type=code"
                + "&access_type=offline"
    }

    function withoutTrailingSlash(text) {
        return text.replace(/\/+$/, "")
    }

    // Whether an address is the redirect address (its query and fragment
    // aside).
    function isRedirect(url) {
        var text = String(url)
        var end = text.search(/[?#]/)
        var base = end >= 0 ? text.substring(0, end) : text
        return withoutTrailingSlash(base) === withoutTrailingSlash(redirectUri)
    }

    // A parameter of an address's query, decoded; "" when absent.
    function queryValue(url, name) {
        var text = String(url)
        var start = text.indexOf("?")
        if (start < 0)
            return ""
        var end = text.indexOf("#", start)
        var query = text.substring(start + 1, end >= 0 ? end : text.length)
        var pairs = query.split("&")
        for (var i = 0; i < pairs.length; ++i) {
            var at = pairs[i].indexOf("=")
            var key = at >= 0 ? pairs[i].substring(0, at) : pairs[i]
            if (decodeURIComponent(key.replace(/\+/g, " ")) !== name)
                continue
            var value = at >= 0 ? pairs[i].substring(at + 1) : ""
            return decodeURIComponent(value.replace(/\+/g, " "))
        }
        return ""
    }

    // The redirect reached: its code is exchanged once.
    function takeRedirect(url) {
        if (exchanging)
            return
        var code = queryValue(url, "code")
        if (code === "")
            return
        exchanging = true
        exchangeCode(code)
    }

    function exchangeCode(code) {
        var body = "code=" + encodeURIComponent(code)
                + "&client_id=" + encodeURIComponent(globalObjects.youtubeProgrammSideClientId)
                + "&client_secret=" + encodeURIComponent(globalObjects.youtubeProgrammSideClientSecret)
                + "&redirect_uri=" + encodeURIComponent(redirectUri)
                + "&grant_type=authorization_code"
        var request = new XMLHttpRequest()
        request.onreadystatechange = function() {
            if (request.readyState === XMLHttpRequest.DONE)
                signIn.tokenAnswer(request.status, request.responseText)
        }
        request.open("POST", authBaseUrl + "/o/oauth2/token")
        request.setRequestHeader("Content-type", "application/x-www-form-urlencoded")
        request.send(body)
    }

    function tokenAnswer(status, text) {
        var objects = globalObjects
        if (status !== 200) {
            close()
            var dialog = objects.openDialog({"title": qsTr("Error"),
                                             "text": qsTr("Failed to get youtube token! HTTP status is '%1'").arg(status),
                                             "type": VexoDialog.Alert, "buttons": VexoDialogButtonBox.Ok})
            if (dialog && dialog.window)
                dialog.window.objectName = "youtubeTokenErrorDialog"
            return
        }
        if (!objects.networkConnectionState) {
            close()
            objects.connectionLostDialog()
            return
        }
        var answer = null
        try {
            answer = JSON.parse(text)
        } catch (error) {
            answer = null
        }
        if (answer && controller)
            controller.trUpdate({"values": {"access_token": answer.access_token,
                                            "refresh_token": answer.refresh_token},
                                 "_isSetToken": true})
        close()
    }

    function close() {
        if (window)
            window.close()
        else
            signIn.destroy()
    }

    Rectangle {
        id: progressBar
        objectName: "youtubeSignInProgress"
        anchors.top: parent.top
        anchors.left: parent.left
        height: 8
        width: parent.width * webView.loadProgress / 100
        color: appStyle.themeColor
        z: 2
        Behavior on width { NumberAnimation { duration: 150 } }
    }

    WebEngineView {
        id: webView
        objectName: "youtubeSignInView"
        anchors.fill: parent
        anchors.topMargin: progressBar.height
        url: signIn.authorisationUrl()
        onNavigationRequested: {
            if (!signIn.isRedirect(request.url))
                return
            request.action = WebEngineNavigationRequest.IgnoreRequest
            signIn.takeRedirect(request.url)
        }
        // A redirect that reached the view all the same (nothing listens
        // there, so its load fails).
        onUrlChanged: {
            if (signIn.isRedirect(url)) {
                stop()
                signIn.takeRedirect(url)
            }
        }
    }
}
