#pragma once
// The folder of this client process's live stream descriptions: one
// owner-only folder a process, "var/lib/vexoDMS/tileSdp/<process id>" beside
// the program's folder, so that two clients started from one folder never
// replace each other's files (each asked for its own RTP ports). It is made
// when the first file is written and removed when the application ends;
// folders that clients which ended without that clean-up (killed, crashed)
// left behind are removed when a client makes its own.
// Thread: GUI (the live requests' thread). Owner: none (static functions; the
// removal at exit is registered with the application).
#include <QString>

namespace ClientController
{
class TileSdpFolder
{
public:
    // The absolute path of this process's folder; it never depends on the
    // current directory.
    static QString path();
    // The folder that holds the processes' folders.
    static QString parentPath();
    // Makes this process's folder (owner-only) when missing, clears the
    // folders of processes that no longer run, and returns whether the folder
    // is there.
    static bool make();
    // Removes this process's folder and its files.
    static void remove();
};
} // namespace ClientController
