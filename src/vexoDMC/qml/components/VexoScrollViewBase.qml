import QtQuick 2.15
import QtQuick.Controls 2.15

// A plain scroll view.
ScrollView {
    clip: true
}
