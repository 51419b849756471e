#pragma once
// The video archive folders of this run: the one new recordings go to, and
// the others that hold recordings of rows the server still keeps (a default
// folder that stood in while the stored one was unusable, the folder before
// the administrator named a new one, the stored folder while it is away).
// A folder of them may be away (its drive unmounted, another drive there):
// its rows wait, neither removed nor changed, until it is back.
// The clean-up removes old recordings in all of them, the archive list shows
// paths below whichever holds the file, and the row journal accepts files of
// all of them. Start-up sets them on the main thread; the archive folder's
// return and the "app" controller change them later. Process-wide state
// behind a lock: any thread. Static only.
#include <QString>
#include <QStringList>

namespace ServerController
{
class ArchiveFolders
{
public:
    // The setting that keeps the identity of the stored folder's mark
    // (VexoStreamer::ArchiveFolderMark) beside the folder's own setting.
    static constexpr const char* IdentitySetting = "generalSettings/videoBasePathIdentity";

    // The folder new recordings go to; until start-up names one, the stored
    // setting "generalSettings/videoBasePath".
    static QString inUse();
    // The folder in use first, then the others this run knows to hold
    // recordings, each once.
    static QStringList all();
    // New recordings go to folder from now on; the folder in use before
    // stays among all().
    static void use(const QString& folder);
    // A folder that holds recordings, not the one in use.
    static void addHolding(const QString& folder);
    // The folder is away from now on / back from now on.
    static void setAway(const QString& folder, bool away);
    // The folders that are away, each once.
    static QStringList away();
    // Forgets them all (start-up begins with none).
    static void clear();

private:
    // Removes every entry of list that names folder; the caller holds the
    // lock.
    static void dropFolder(QStringList& list, const QString& folder);
};
} // namespace ServerController
