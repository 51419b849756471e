#pragma once
// The archive folder (the parent of its storage folder) a recorder first
// made a file in, known by its disk and its inode: a recorder makes its
// files only while that same folder is there (a bind mount of a folder of
// the same disk has the disk's number too, not its inode), so that a drive
// unmounted under it (its mount point showing, or an older folder there)
// never gets recordings that the drive hides once it is back. The media
// server meanwhile sees the folder's mark gone and gives the recorders
// another folder, noted anew. Lives in its recorder's thread,
// owned by the recorder.
#include <QString>
#include <sys/types.h>

namespace VexoStreamer
{
class ArchiveDrive
{
public:
    // Empty when a file may be made below storage; else why not.
    QString problem(const QString& storage);

private:
    QString m_base;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_noted = false;
};
} // namespace VexoStreamer
