#pragma once
// The disk a recorder's archive folder (the parent of its storage folder)
// lay on when the recorder first made a file there: a recorder makes its
// files only while that folder is there on that same disk, so that a drive
// unmounted under it (its mount point showing, or an older folder there)
// never gets recordings that the drive hides once it is back. The media
// server meanwhile sees the folder's mark gone and gives the recorders
// another folder, whose disk is noted anew. Lives in its recorder's thread,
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
    bool m_noted = false;
};
} // namespace VexoStreamer
