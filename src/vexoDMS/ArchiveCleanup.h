#pragma once
// The old-file clean-up of the video archive: when the storage settings ask
// for it ("isAutoDeleteOldFiles"), deletes the archive rows inserted before
// the kept number of days ("deleteAfter") and removes the dated folders
// ("yyyy_MM_dd...", the UTC date the recorders name them by) inside the
// archive's own sub-folders of the video base folder ("events", "tmlps",
// "tmlpsLong") that are older, together with the rows of the recordings they
// held, logging each folder removed and how many rows each step removed. Nothing
// else is removed: other folders of the base folder stay, symbolic links are
// not followed, and a row whose file lies outside loses only its row, by age. Static only; start-up runs it
// on the main thread with the "MASTER" connection every 30 minutes (Bootstrap).
#include <QDate>
#include <QDateTime>
#include <QString>

namespace VexoCore
{
class DBSimple;
}

namespace Corvane
{
class ArchiveCleanup
{
public:
    static constexpr int IntervalMs = 1800000;
    // The time between runs: IntervalMs unless a test shortens it.
    static int intervalMs();
    static void setIntervalMs(int ms);

    // One run at the given time. Throws std::runtime_error when the database
    // refuses a step; the steps before it stay done.
    static void run(VexoCore::DBSimple* db, const QString& videoBasePath, const QDateTime& now);

    // The date a dated folder's name stands for (first three "_"-separated
    // parts), invalid when the name holds no valid date there.
    static QDate folderDate(const QString& name);

private:
    static bool getIsAutoDelete(VexoCore::DBSimple* db);
    static int getDays(VexoCore::DBSimple* db);
    static void deleteFromDb(VexoCore::DBSimple* db, int days, const QDateTime& now);
    static void deleteOldFolders(VexoCore::DBSimple* db, const QString& videoBasePath, int days,
                                 const QDateTime& now);
};
} // namespace Corvane
