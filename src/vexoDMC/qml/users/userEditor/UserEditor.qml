import QtQuick 2.15

// The users editor as the users table opens it.
UserEditorBase {}
