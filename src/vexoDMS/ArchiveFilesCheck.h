#pragma once
// The start-up look at the video archive against its rows, after the
// recordings that never ended are finished: a finished row whose file is
// missing (its folder removed, its disk not mounted) is named in the log and
// kept, as the disk may come back; a recording file in the archive's own
// folders ("events", "tmlps", "tmlpsLong" of each video base folder given)
// that no row names (its row was lost) is named in the log and kept, once:
// the files named are listed in a file beside the database (namedList), and
// a later start counts those still without a row in one line instead of
// naming them again. No recording is changed. Static only;
// start-up runs it once on the main thread with the "MASTER" connection
// (Bootstrap).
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
