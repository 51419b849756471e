#pragma once
// Whether a recorder may make a file below an archive folder: the folder is
// there and its mark (ArchiveFolderMark) holds the identity the media server
// expects of it, so that a drive unmounted under it (its mount point
// showing, an older folder there) or another drive mounted in its place
// never gets recordings, while a copy of the folder put in its place (the
// same identity) goes on being recorded into. The server names the expected
// identity of each folder it gives the recorders (expect); a folder it named
// none for is not checked beyond being there (pipelines run without the
// server). The expectations are process-wide, behind a lock: any thread.
// problem() runs in its recorder's thread; each recorder owns one.
#include <QString>

namespace VexoStreamer
{
class ArchiveDrive
{
public:
    // Files below folder are made only while its mark holds identity.
    static void expect(const QString& folder, const QString& identity);
    // The identity expected of folder; empty when none was named.
    static QString expected(const QString& folder);
    // Empty when the folder's mark holds the expected identity (or none is
    // expected); else why it is not the folder recorded into.
    static QString awayReason(const QString& folder);

    // Empty when a file may be made below storage (a folder of the archive
    // folder); else why not.
    QString problem(const QString& storage) const;
};
} // namespace VexoStreamer
