#pragma once
// The mark the media server keeps in each archive folder it records into (a
// small hidden file), by which it knows that folder again: a folder the rows
// name but that holds no mark is not the one recorded into (its drive is
// unmounted and its mount point shows, or another drive is there), so no
// recording goes into it. Static only; any thread.
#include <QString>

namespace ServerController
{
class ArchiveFolderMark
{
public:
    static const char* const FileName;

    // The folder holds the mark.
    static bool isMarked(const QString& folder);
    // The folder holds one of the archive's own sub-folders ("events",
    // "tmlps", "tmlpsLong"): an archive recorded into before the marks.
    static bool holdsArchive(const QString& folder);
    // Puts the mark into the folder (kept when there); throws
    // std::runtime_error when it cannot be written.
    static void mark(const QString& folder);
};
} // namespace ServerController
