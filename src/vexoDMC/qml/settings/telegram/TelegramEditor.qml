import QtQuick 2.15
import VEXO 1.0
import "../../components"

// The Telegram page: uploads of event recordings, the account link with its
// confirmation code, and the proxy. Asks for the row each time it becomes
// visible and each time the number of signed-in connections changes.
VexoEditor {
    id: editor

    title: qsTr("Telegram settings")
    state: "EDIT"
    background: appStyle.backgroundColor

    TelegramSettingsController { id: telegramController }

    function refresh() {
        if (visible)
            essentialsForm.initialRequest()
    }

    onVisibleChanged: refresh()
    Component.onCompleted: refresh()

    Connections {
        target: NET
        function onAmountAuthorizedConnectionsChanged(amount) { editor.refresh() }
    }

    TelegramEssentialsForm {
        id: essentialsForm
        anchors.fill: parent
        controller: telegramController
        editor: editor
    }
}
