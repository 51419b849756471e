#pragma once
// Whether the stored archive folder is the one recorded into, known by the
// identity in its mark (VexoStreamer::ArchiveFolderMark) that the setting
// keeps beside the folder's path (ServerController::ArchiveFolders::
// IdentitySetting), never by its path or the mere presence of a mark. A
// folder whose mark holds another identity, or none, is away. No folder is
// ever made here. Without a stored identity (an older install, a folder not
// recorded into yet, the settings put back from an older copy) an existing
// folder is taken, marked and its identity stored, when no row names a file
// in it, when it holds a mark of an older version, or when it holds a file a
// row names; a folder the rows name that holds none of their files (an
// older install's drive away, a leftover folder under its mount point,
// another archive's marked drive there) is away. The default folder is
// always taken: made when missing, its mark kept or written. Static only;
// used by start-up on the main thread with the "MASTER" connection, and by
// the folder's watch (ArchiveFolderReturn) on a look's own thread with a
// connection of the look's own.
#include "vexoRestreamer/producers/ArchiveFolderMark.h"

#include <QString>

namespace VexoCore
{
class DBSimple;
}

namespace Corvane
{
class ArchiveFolderIdentity
{
public:
    // Rows whose files are looked for in an unmarked folder, newest first.
    static constexpr int RowFilesLooked = 50;

    // Empty when folder (the stored archive folder) is the one recorded
    // into, then expected of the recorders (VexoStreamer::ArchiveDrive);
    // else why it is away. Throws std::runtime_error when the database
    // refuses the rows' query.
    static QString check(VexoCore::DBSimple* db, const QString& folder);
    // Makes the default folder and its archive folders when missing, keeps
    // or writes its mark and expects its identity of the recorders; the
    // folder as made. Throws std::runtime_error when it cannot.
    static QString takeDefault(const QString& folder);
    // Rows name files in folder.
    static bool rowsNameFilesIn(VexoCore::DBSimple* db, const QString& folder);

private:
    // Why a folder without a kept identity, whose rows' files are not
    // there, is not the folder recorded into, by the mark found in it.
    static QString notRecordedInto(const VexoStreamer::ArchiveFolderMark::Found& found);
    // Of the newest rows naming files in folder, one's file is there.
    static bool holdsRowFile(VexoCore::DBSimple* db, const QString& folder);
};
} // namespace Corvane
