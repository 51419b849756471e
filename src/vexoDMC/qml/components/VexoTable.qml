import QtQuick 2.15

// A table screen: "VIEW" shows records, "SELECT" lets the user choose one,
// which `select` carries.
VexoFrame {
    id: table

    signal select(var record)

    state: "VIEW"
    topPadding: 0
    leftPadding: 5
    rightPadding: 5
    bottomPadding: 5
    background: appStyle.backgroundColor

    states: [
        State { name: "VIEW" },
        State { name: "SELECT" }
    ]
}
