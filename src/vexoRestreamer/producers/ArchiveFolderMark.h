#pragma once
// The mark the media server keeps in each archive folder it records into (a
// small hidden file), holding the folder's identity: a random id written
// when the folder was first taken, kept with the folder's setting, and
// checked before every file is made there. A folder whose mark is missing
// or holds another identity is not the one recorded into (its drive is
// unmounted and its mount point shows, another drive is there, the mark was
// deleted); a copy of the folder holds the same identity and is the same
// archive. A mark of an older version holds no identity. Static only; any
// thread.
#include <QString>

namespace VexoStreamer
{
class ArchiveFolderMark
{
public:
    static const char* const FileName;
    // A mark is read up to this size; anything larger is no mark of ours.
    static constexpr qint64 MaxBytes = 4096;

    // What a folder's mark is, as found.
    struct Found
    {
        enum Kind
        {
            None,       // no mark
            Identity,   // a whole mark: identity holds it
            Older,      // a mark of an older version, without an identity
            Cut,        // its identity cut short or damaged: identity holds what is there
            Folder,     // a folder in the mark's place
            Special,    // a named pipe, socket or device in its place: special names it
            Empty,      // an empty file
            Garbage,    // a file that is not a mark this server wrote
            TooLarge,   // a file larger than MaxBytes: bytes
            Unreadable, // a file that cannot be read: special holds why
        };
        Kind kind = None;
        QString identity;
        QString special;
        qint64 bytes = 0;
    };

    // The folder holds a mark (of any version).
    static bool isMarked(const QString& folder);
    // What the folder's mark is; its content is read only from a plain file
    // of up to MaxBytes.
    static Found inspect(const QString& folder);
    // What was found, for a log line ("is empty", "is a named pipe" ...).
    static QString describe(const Found& found);
    // The identity the folder's mark holds; empty when there is no whole
    // mark (none, an older one, a damaged one).
    static QString identity(const QString& folder);
    // A new random identity.
    static QString newIdentity();
    // The folder holds one of the archive's own sub-folders ("events",
    // "tmlps", "tmlpsLong"): an archive recorded into before the marks.
    static bool holdsArchive(const QString& folder);
    // Puts the mark with the identity into the folder (kept when it holds
    // that one already, replaced otherwise); throws std::runtime_error when
    // it cannot be written.
    static void mark(const QString& folder, const QString& identity);
};
} // namespace VexoStreamer
