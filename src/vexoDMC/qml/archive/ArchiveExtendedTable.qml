import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Window 2.15
import VEXO 1.0
import "../components"
import "../components/table"

// The day's event recordings with their YouTube and Telegram upload states;
// new and changed rows arrive by themselves.
VexoTable {
    id: extendedTable
    objectName: "archiveExtendedTable"

    title: qsTr("Archive extended")
    isTitleBar: true
    // A window of its own: made without a parent item, it must not follow one.
    isDetachWindow: true
    isDetachable: true
    destroyOnWindowClose: true
    initSize: Qt.size(1300, 500)

    property var url
    property var initProperties
    property var dateRange: ({})
    property alias archiveController: archiveController
    property alias tableView: view
    property int amountOfAnswers: 0


    ArchiveController {
        id: archiveController
        useTrGetList: true
        autoUpdate: false
        ignoreSrUpdated: false
        ignoreSrInserted: false
    }

    // Made with a parent and opened as a window at once, the frame's
    // parent given at creation lands after the window took it in.
    function keepInWindow() {
        if (window && parent !== window.contentArea) {
            homeParent = parent
            parent = window.contentArea
            anchors.fill = window.contentArea
        }
    }
    // The short relative local form: "hh:mm" today, "yesterday, hh:mm", ...
    function timeText(value) {
        return value && Number(value) > 0 ? DESKTOP_UTILS.utcmsec2LocalDateTime(Number(value)) : ""
    }
    function makeRequest() {
        try {
            archiveController.trGetList({"where": [{"condition": "and", "expressions": [
                {"role": "dtStart", "operation": ">=", "value": dateRange.dtInsertStart, "condition": "and"},
                {"role": "dtStart", "operation": "<=", "value": dateRange.dtInsertEnd, "condition": "and"},
                {"role": "type", "operation": "=", "value": 2, "condition": "and"}]}]})
        } catch (error) {
            console.error("ArchiveExtendedTable.makeRequest: " + error)
        }
    }

    // The window opens as wide as its columns need where the screen has
    // room for them, over the same middle: every column title shows whole
    // as it opens (a narrower screen or window scrolls sideways).
    function fitColumns() {
        if (!window)
            return
        var columns = 0
        for (var i = 0; i < view.columnCount; ++i)
            columns += view.getColumn(i).width
        // (and room for the rows' scroll bar and the frame's lines)
        var need = Math.ceil(columns) + 30
        var wide = Math.min(need, Screen.desktopAvailableWidth)
        if (wide <= window.width)
            return
        var middle = window.x + window.width / 2
        window.width = wide
        window.x = Math.max(0, Math.min(Math.round(middle - wide / 2), Screen.desktopAvailableWidth - wide))
    }

    Component.onCompleted: {
        keepInWindow()
        Qt.callLater(fitColumns)
        var day = new Date()
        dateRange = {"dtInsertStart": new Date(day.getFullYear(), day.getMonth(), day.getDate(), 0, 0, 0, 0).getTime(),
                     "dtInsertEnd": new Date(day.getFullYear(), day.getMonth(), day.getDate(), 23, 59, 59, 999).getTime()}
        makeRequest()
    }

    // Signed in again (the media server was away): the day's list anew,
    // with the events recorded and ended meanwhile.
    Connections {
        target: NET
        function onAmountAuthorizedConnectionsChanged(amount) { if (amount > 0) extendedTable.makeRequest() }
    }
    // A removed camera's events went with it on the media server.
    Connections {
        target: globalObjects
        function onDeviceRemoved(id) { globalObjects.dropRowsOfDevice(archiveController.originalModel, id) }
    }
    Connections {
        target: archiveController
        function onSaGetList(answer) {
            if (String(answer._receiver) !== archiveController.objectNumber || answer.RES !== true)
                return
            var entries = answer.entries || []
            for (var i = 0; i < entries.length; ++i)
                archiveController.originalModel.addRow(entries[i])
            extendedTable.amountOfAnswers += 1
        }
    }

    // The cells' text, for the rows' height.
    FontMetrics { id: cellMetrics; font.pixelSize: 18 }
    VexoTableView {
        id: view
        objectName: "archiveExtendedTableView"
        anchors.fill: parent
        controller: archiveController
        table: extendedTable
        sortRole: "dtInsert"
        trackCurrentId: true
        // Two lines of the cells' 18 pixel text with room above and below
        // (the detections wrap at word boundaries into two lines at most).
        rowHeight: Math.max(40, Math.ceil(2 * cellMetrics.height) + 6)
        function doubleClickAction() {}
        VexoTableViewColumn { role: "id"; title: qsTr("Id"); width: 60 }
        VexoTableViewColumn {
            role: "dtStart"
            title: qsTr("Time")
            width: 110
            delegate: Text {
                text: extendedTable.timeText(styleData.value)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: styleData.selected ? "white" : "black"
            }
        }
        VexoTableViewColumn { role: "detected"; title: qsTr("Detected"); width: 180; wrapMode: Text.WordWrap; maximumLineCount: 2
            elideMode: Text.ElideRight
            textOf: function(value) { return globalObjects.utils.serverText(value) }
        }
        VexoTableViewColumn { role: "deviceName"; title: qsTr("Device name"); width: 90 }
        VexoTableViewColumn { role: "youtubeUploadedStatus"; title: qsTr("Youtube status"); width: 150
            textOf: function(value) { return globalObjects.utils.serverText(value) }
        }
        VexoTableViewColumn { role: "tgUploadedStatus"; title: qsTr("Telegram status"); width: 150
            textOf: function(value) { return globalObjects.utils.serverText(value) }
        }
        VexoTableViewColumn { role: "youtubePrivacyType"; title: qsTr("Youtube privacy"); width: 60 }
        VexoTableViewColumn {
            role: "dtStartYoutubeLoad"; title: qsTr("Time start to youtube"); width: 90
            delegate: Text { text: extendedTable.timeText(styleData.value); horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; color: styleData.selected ? "white" : "black" }
        }
        VexoTableViewColumn {
            role: "dtEndYoutubeLoad"; title: qsTr("Time end to youtube"); width: 90
            delegate: Text { text: extendedTable.timeText(styleData.value); horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; color: styleData.selected ? "white" : "black" }
        }
        VexoTableViewColumn {
            role: "dtStartTgLoad"; title: qsTr("Time start to telegram"); width: 90
            delegate: Text { text: extendedTable.timeText(styleData.value); horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; color: styleData.selected ? "white" : "black" }
        }
        VexoTableViewColumn {
            role: "dtEndTgLoad"; title: qsTr("Time end to telegram"); width: 90
            delegate: Text { text: extendedTable.timeText(styleData.value); horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; color: styleData.selected ? "white" : "black" }
        }
        VexoTableViewColumn { role: "youtubeLoadAttempts"; title: qsTr("Youtube attempts"); width: 60 }
        VexoTableViewColumn { role: "tgLoadAttempts"; title: qsTr("Telegram attempts"); width: 60 }
    }
}
