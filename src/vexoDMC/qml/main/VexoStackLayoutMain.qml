import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../desktop"
import "../devices/table"
import "../archive"
import "../settings"

// The four pages, one shown at a time by the tab bar's index.
StackLayout {
    id: stack
    objectName: "vexoStackLayoutMain"
    // A page lower than its content shows what fits: nothing of it is drawn
    // over the status line or the header.
    clip: true
    property alias desktop: desktop

    Desktop { id: desktop; objectName: "pageDesktop"; focus: true }
    DeviceTable { objectName: "pageDevices"; tileGrid: desktop.tileGrid; hideContentWithoutRoom: true }
    Archive { objectName: "pageArchive" }
    Settings { objectName: "pageSettings" }
}
