import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import VEXO 1.0
import "../../components"
import "../../components/buttons"
import "../../components/text"

// The "Device" tab of the camera editor: type, name and source (a network
// camera's address with its builder, a USB device or a screen), the picture's
// orientation and the source test. Answers count only when addressed to this
// editor's controller item.
VexoForm {
    id: form
    objectName: "deviceEssentialsForm"

    property var tileGrid: null
    property int tileIndex: -1
    property var deviceTypeController: null
    property var detectionForm: null
    // The camera login that a new address starts with; kept in the client's
    // settings, never written by the client.
    readonly property string defaultLogin: SETTINGS.value("deviceEditor/defaultLogin", "admin")
    readonly property string defaultPassword: SETTINGS.value("deviceEditor/defaultPassword", "vulqe")
    property string urlOptions: ""
    property int rotation: 0
    // True from a source test until this editor's own answer.
    property bool testing: false
    property bool fillingUrl: false
    property string lastError: ""

    property alias typeCombo: typeCombo
    property alias nameEdit: nameEdit
    property alias urlEdit: urlEdit
    property alias useUrlBox: useUrlBox
    property alias protocolCombo: protocolCombo
    property alias ipEdit: ipEdit
    property alias portEdit: portEdit
    property alias userEdit: userEdit
    property alias passwordEdit: passwordEdit
    property alias maskBox: maskBox
    property alias enabledBox: enabledBox
    property alias usbSourceEdit: usbSourceEdit
    property alias screenCombo: screenCombo
    property alias stretchButton: stretchButton
    property alias mirrorVButton: mirrorVButton
    property alias mirrorHButton: mirrorHButton
    property alias preview: preview

    state: "IPCAMERA"
    states: [
        State { name: "IPCAMERA" },
        State { name: "USBCAMERA" },
        State { name: "SCREEN" }
    ]
    defaultActiveField: nameEdit.textEdit

    function isOwn(answer) {
        return String(answer._receiver) === String(controller.objectNumber)
    }

    function typeRows() {
        var rows = []
        if (!deviceTypeController)
            return rows
        var proxy = deviceTypeController.proxyModel
        proxy.sortRows("code", Qt.AscendingOrder)
        for (var i = 0; i < proxy.rowCount(); ++i)
            rows.push({"id": proxy.proxyData(i, "id"), "code": proxy.proxyData(i, "code"),
                       "name": proxy.proxyData(i, "name")})
        return rows
    }
    function chosenType() {
        var rows = typeRows()
        return typeCombo.currentIndex >= 0 && typeCombo.currentIndex < rows.length ? rows[typeCombo.currentIndex] : null
    }
    // With `keepName` the name is not taken from the device count (a found
    // camera brings its own).
    function chooseTypeBy(role, value, keepName) {
        var rows = typeRows()
        for (var i = 0; i < rows.length; ++i) {
            if (String(rows[i][role]) === String(value)) {
                // The rows may have moved under the same index: shown anew.
                typeCombo.currentIndex = -1
                typeCombo.currentIndex = i
                typeChosen(keepName)
                return true
            }
        }
        return false
    }
    function typeChosen(keepName) {
        var row = chosenType()
        if (!row)
            return
        if (editor && editor.state === "ADD" && keepName !== true)
            controller.trDeviceCount({"values": {"deviceType": row.id}})
        var code = Number(row.code)
        if (code === 2)
            form.state = "IPCAMERA"
        else if (code === 3)
            form.state = "USBCAMERA"
        else if (code === 5)
            form.state = "SCREEN"
        else
            throw new Error("Invalid device type code: " + code)
    }

    // The address from the detailed parameters.
    function buildUrl() {
        var protocol = protocolCombo.currentText
        var user = userEdit.editText
        var password = passwordEdit.editText
        var text = protocol
        if (protocol !== "")
            text += "://"
        text += user
        if (password !== "")
            text += ":"
        text += password
        if (user !== "" || password !== "")
            text += "@"
        text += ipEdit.editText
        if (portEdit.editText !== "")
            text += ":" + portEdit.editText
        if (urlOptions !== "")
            text += "/" + urlOptions
        return text
    }
    function rebuildUrl() {
        if (useUrlBox.checked || fillingUrl)
            return
        urlEdit.editText = buildUrl()
    }
    function parseIntoDetails(text) {
        var parts = DESKTOP_UTILS.parseUrl(text)
        fillingUrl = true
        var protocolIndex = protocolCombo.comboBoxEx.find(parts.PROTOCOL)
        protocolCombo.currentIndex = protocolIndex
        userEdit.editText = parts.LOGIN
        passwordEdit.editText = parts.PASSWORD
        ipEdit.editText = parts.IP
        portEdit.editText = parts.PORT
        urlOptions = parts.OPTIONS
        fillingUrl = false
    }

    function sourceText() {
        if (state === "USBCAMERA")
            return usbSourceEdit.editText
        if (state === "SCREEN")
            return String(screenCombo.currentIndex)
        if (protocolCombo.currentText === "" && urlEdit.editText.indexOf("://") < 0)
            urlEdit.editText = "rtsp://" + urlEdit.editText
        return urlEdit.editText
    }

    function getMapParams() {
        var params = getMapParamsBase()
        var v = params.values
        v.source = sourceText()
        v.deviceName = nameEdit.editText
        v.enabled = enabledBox.checked
        v.rotation = form.rotation
        v.ignoreAspectRatio = stretchButton.checked
        v.mirrorVertically = mirrorVButton.checked
        v.mirrorHorizontally = mirrorHButton.checked
        if (editor && editor.state === "ADD") {
            if (form.tileIndex !== -1) {
                v.tileIndex = form.tileIndex
            } else if (tileGrid && tileGrid.findFreeTile) {
                var found = {}
                if (tileGrid.findFreeTile(false, found, []) && found.value !== undefined)
                    v.tileIndex = found.value
            }
            var type = chosenType()
            if (type)
                v.rstIdDeviceType = type.id
        }
        return params
    }

    function setDefaultFields() {
        chooseTypeBy("code", 2)
    }

    // Filled from the record as loaded; later update answers (the detection
    // switches' among them) leave what the user is typing alone.
    function populateForm(answer) {
        if (answer.FN === "device_saInfo")
            fill(answer.entry)
    }

    function fill(entry) {
        if (!entry)
            return
        if (entry.rstIdDeviceType !== undefined)
            chooseTypeBy("id", entry.rstIdDeviceType, entry.deviceName !== undefined)
        if (entry.deviceName !== undefined)
            nameEdit.editText = entry.deviceName
        if (entry.enabled !== undefined)
            enabledBox.checked = entry.enabled === true
        if (entry.rotation !== undefined)
            form.rotation = Number(entry.rotation)
        if (entry.ignoreAspectRatio !== undefined)
            stretchButton.checked = entry.ignoreAspectRatio === true
        if (entry.mirrorVertically !== undefined)
            mirrorVButton.checked = entry.mirrorVertically === true
        if (entry.mirrorHorizontally !== undefined)
            mirrorHButton.checked = entry.mirrorHorizontally === true
        if (entry.source !== undefined) {
            if (state === "USBCAMERA")
                usbSourceEdit.editText = entry.source
            else if (state === "SCREEN")
                screenCombo.currentIndex = Number(entry.source)
            else
                urlEdit.editText = entry.source
        }
    }

    function onSaInfo(answer) {
        if (detectionForm)
            detectionForm.processData(answer)
    }

    function test() {
        if (!globalObjects.networkConnectionState) {
            globalObjects.connectionLostDialog()
            return
        }
        preview.start(urlEdit.editText)
        var params = getMapParams()
        form.testing = true
        form.startBusy()
        controller.trTest(params)
    }

    function openUsbPicker() {
        var picker = vexoMainApplicationWindow.createObjInMainContext(
                    "qrc:/qml/devices/searchDevice/SearchDeviceTable.qml",
                    {"isWindow": true, "isTitleBar": true, "isControlButtons": true, "isTitle": true,
                     "title": qsTr("Devices"), "initSize": Qt.size(1400, 600), "state": "SELECT", "onlyUsb": true})
        if (picker)
            picker.select.connect(function(record) { form.fill(record) })
        return picker
    }

    // Refusals of this editor's requests are shown in the form.
    function showRefusal(answer) {
        if (answer.error !== undefined)
            form.lastError = String(answer.error)
        else if (Number(answer.ERRCODE) === 4000)
            form.lastError = qsTr("The media server refuses this source for this device type.")
        else
            form.lastError = qsTr("Refused")
    }
    function onSaCreate(answer) { form.lastError = "" }
    function onSaUpdate(answer) { form.lastError = "" }

    Connections {
        target: form.controller
        ignoreUnknownSignals: true
        function onSaDeviceCount(answer) {
            if (!form.isOwn(answer) || !answer.entry || answer.entry.row_count === undefined)
                return
            form.nameEdit.editText = form.state + " " + (Number(answer.entry.row_count) + 1)
        }
        function onSaTest(answer) {
            if (!form.isOwn(answer))
                return
            form.testing = false
            form.stopBusy()
            if (answer.RES !== true)
                form.showRefusal(answer)
        }
        function onSaCreate(answer) { if (form.isOwn(answer) && answer.RES !== true) form.showRefusal(answer) }
        function onSaUpdate(answer) { if (form.isOwn(answer) && answer.RES !== true) form.showRefusal(answer) }
    }

    VexoCheckBox {
        id: enabledBox
        objectName: "enabledBox"
        anchors.right: parent.right
        text: qsTr("Enabled")
        checked: true
    }
    LabelComboBox {
        id: typeCombo
        objectName: "typeCombo"
        width: parent.width
        labelText: qsTr("Device type")
        labelWidth: 185
        enabled: form.editor !== null && form.editor.state === "ADD"
        model: form.deviceTypeController ? form.deviceTypeController.proxyModel : null
        textRole: "name"
        textOf: function(text) { return globalObjects.utils.serverText(text) }
        onActivated: form.typeChosen()
    }
    LabelEdit {
        id: nameEdit
        objectName: "nameEdit"
        width: parent.width
        labelText: qsTr("Name")
        labelWidth: 185
    }
    LabelComboBox {
        id: screenCombo
        objectName: "screenCombo"
        width: parent.width
        visible: form.state === "SCREEN"
        labelText: qsTr("Screen id")
        labelWidth: 185
        model: {
            var numbers = []
            for (var i = 1; i <= Qt.application.screens.length; ++i)
                numbers.push(String(i))
            return numbers
        }
    }
    RowLayout {
        width: parent.width
        visible: form.state === "USBCAMERA"
        LabelEdit {
            id: usbSourceEdit
            objectName: "usbSourceEdit"
            Layout.fillWidth: true
            labelText: qsTr("USB Source")
            labelWidth: 185
        }
        VexoButton {
            objectName: "usbPickButton"
            text: "..."
            baseWidth: 40; height: 32
            onClicked: form.openUsbPicker()
        }
    }
    Column {
        width: parent.width
        spacing: 6
        visible: form.state === "IPCAMERA"
        VexoCheckBox {
            id: useUrlBox
            objectName: "useUrlBox"
            text: qsTr("Use URL")
            checked: true
        }
        LabelEdit {
            id: urlEdit
            objectName: "urlEdit"
            width: parent.width
            labelText: qsTr("URL")
            labelWidth: 185
            enabled: useUrlBox.checked
            // A password in the address is masked as the password field is.
            passwordMode: maskBox.checked && DESKTOP_UTILS.parseUrl(editText).PASSWORD !== ""
            placeholderText: qsTr("For example") + ": rtsp://" + form.defaultLogin + ":"
                             + form.defaultPassword + "@127.0.0.1:554/stream1"
            onTextChanged: if (useUrlBox.checked) form.parseIntoDetails(text)
        }
        Column {
            width: parent.width
            spacing: 6
            enabled: !useUrlBox.checked
            LabelComboBox {
                id: protocolCombo
                objectName: "protocolCombo"
                width: parent.width
                labelText: qsTr("Protocol")
                labelWidth: 185
                model: ["rtsp", "http"]
                onCurrentIndexChanged: form.rebuildUrl()
            }
            RowLayout {
                width: parent.width
                LabelEdit {
                    id: ipEdit
                    objectName: "ipEdit"
                    Layout.fillWidth: true
                    labelText: qsTr("IP address")
                    labelWidth: 185
                    editText: "192.168.1.0"
                    onTextChanged: form.rebuildUrl()
                }
                LabelEdit {
                    id: portEdit
                    objectName: "portEdit"
                    Layout.preferredWidth: 140
                    labelText: qsTr("Port")
                    labelWidth: 40
                    editText: "554"
                    textEdit.horizontalAlignment: TextInput.AlignHCenter
                    onTextChanged: form.rebuildUrl()
                }
            }
            LabelEdit {
                id: userEdit
                objectName: "userEdit"
                width: parent.width
                labelText: qsTr("User name")
                labelWidth: 185
                editText: form.defaultLogin
                onTextChanged: form.rebuildUrl()
            }
        }
        RowLayout {
            width: parent.width
            LabelEdit {
                id: passwordEdit
                objectName: "passwordEdit"
                Layout.fillWidth: true
                labelText: qsTr("Password")
                labelWidth: 185
                passwordMode: maskBox.checked
                enabled: !useUrlBox.checked
                editText: form.defaultPassword
                onTextChanged: form.rebuildUrl()
            }
            VexoCheckBox {
                id: maskBox
                objectName: "maskBox"
                text: qsTr("Mask password")
                checked: true
            }
        }
    }
    // The buttons take the widths of their texts and go on in a second
    // line when they do not fit in one.
    Flow {
        width: parent.width
        spacing: 6
        enabled: form.state !== "USBCAMERA"
        VexoButton {
            objectName: "testButton"
            text: qsTr("Test")
            baseWidth: 90; height: 40
            enabled: !form.testing
            onClicked: form.test()
        }
        VexoButton {
            id: mirrorHButton
            objectName: "mirrorHButton"
            text: qsTr("Mirror H")
            baseWidth: 110; height: 40
            checkable: true
        }
        VexoButton {
            id: mirrorVButton
            objectName: "mirrorVButton"
            text: qsTr("Mirror V")
            baseWidth: 110; height: 40
            checkable: true
        }
        VexoButton {
            objectName: "rotateLeftButton"
            text: qsTr("Rotate left")
            baseWidth: 120; height: 40
            onClicked: form.rotation += 90
        }
        VexoButton {
            objectName: "rotateRightButton"
            text: qsTr("Rotate right")
            baseWidth: 120; height: 40
            onClicked: form.rotation -= 90
        }
        VexoButton {
            id: stretchButton
            objectName: "stretchButton"
            text: qsTr("Stretch")
            baseWidth: 100; height: 40
            checkable: true
        }
    }
    Text {
        objectName: "refusalText"
        width: parent.width
        visible: form.lastError !== ""
        text: form.lastError
        color: appStyle.errorColor
        font.pixelSize: 16
        wrapMode: Text.WordWrap
    }
    CameraPreviewPanel {
        id: preview
        width: parent.width
        rotation: form.rotation
        mirrorVertically: mirrorVButton.checked
        mirrorHorizontally: mirrorHButton.checked
        ignoreAspectRatio: stretchButton.checked
    }
}
