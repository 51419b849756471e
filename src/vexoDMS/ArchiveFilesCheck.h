#pragma once
// The start-up look at the video archive against its rows, after the
// recordings that never ended are finished: a finished row whose file is
// missing (its folder removed, its disk not mounted) is named in the log and
// kept, as the disk may come back. A recording file in the archive's own
// folders ("events", "tmlps", "tmlpsLong" of each video base folder given:
// those of this install's drive, none that is away) that no row names (its
// row was lost: the database's disk was full, the server was killed before
// it was written) gets its rows again from the file itself when the server
// wrote it (ServerController::ArchiveController::rowsFromFile: its video's
// true length; one of ours without video is removed), each one named in the
// log; a file the database refuses rows for now is named and tried again at
// the next start. Any other file is named in the log and kept, once: the
// files named are listed in a file beside the database (namedList), and a
// later start counts those still without a row in one line instead of
// naming them again (nor reading them again). Nothing else is changed.
// Static only; start-up runs it once on the main thread with the "MASTER"
// connection (Bootstrap), before the pipelines run and the cameras' sources
// get new keys.
#include <QString>
#include <QStringList>

namespace VexoCore
{
class DBSimple;
}

namespace Corvane
{
class ArchiveFilesCheck
{
public:
    // Lines of each kind written at most; the rest are counted in one line.
    static constexpr int MaxNamedFiles = 100;

    // Throws std::runtime_error when the database refuses the rows' query.
    // The list of named files is read up to this size.
    static constexpr qint64 MaxListBytes = 64 * 1024 * 1024;
    static constexpr const char* NamedListName = "filesWithoutRows.named";

    // namedList: the file that lists the files without a row named before
    // (none: every one is named).
    static void run(VexoCore::DBSimple* db, const QStringList& videoBasePaths,
                    const QString& namedList = QString());
};
} // namespace Corvane
