#pragma once
// The old-file clean-up of the video archive: when the storage settings ask
// for it ("isAutoDeleteOldFiles"), removes the recordings whose video ended
// before the kept number of days ("deleteAfter", counted from 00:00 UTC).
// A recording is judged by the times its row says its video covers (its end,
// as its writer dated it anew after a step of the system clock), never by
// the row's insertion time nor by the name of its folder, and a row made
// since this server started counts as no older than the start (read on the
// steady clock), so that a clock set right by a long step forward removes
// nothing recorded before the step. A row whose file lies in a dated folder
// ("yyyy_MM_dd...", inside the archive's own sub-folders "events", "tmlps",
// "tmlpsLong" of each video base folder given) goes with its folder, and a dated
// folder goes only when its name is older than the kept days, every row
// naming a file inside it is due, no file inside it is open in this process
// (a recorder writes it) and every file inside it that no row names was last
// written before the kept days; other rows go alone, by their time. Each
// folder removed, each folder kept against its name and the number of rows
// each step removed are logged. Nothing else is removed: other folders of
// the base folder stay and symbolic links are not followed. A folder that is
// away (ServerController::ArchiveFolders::away: its drive not there) is not
// looked into and its rows are neither removed nor changed: they wait until
// it is back. Static only;
// start-up notes its own start (noteServerStart) and runs it on the main
// thread with the "MASTER" connection every 30 minutes (Bootstrap).
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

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

    // Start-up, once the rows of earlier runs are final: the highest row id
    // and the time now, on the system clock and on the steady clock. Rows
    // made later are judged no older than this start.
    static void noteServerStart(VexoCore::DBSimple* db);

    // The time a run judges by: the earlier of the system clock and the
    // one believed since the start (BelievedClock: a step forward counts
    // once it has held for clockHoldMs()), so that a clock set ahead and set
    // right soon after never removes more than time passing would (the
    // system clock alone until the start is noted).
    static QDateTime judgedNow();
    static constexpr qint64 ClockHoldMs = 3600000;
    // How often the clocks are looked at while the server runs.
    static constexpr int ClockLookMs = 1000;
    // Start-up, main thread: looks at the clocks every ClockLookMs, so that
    // a step forward is believed only when no look in its hold saw it set
    // back. Logs a step when it is first seen and when it is believed.
    static void watchClock();
    static void lookAtClock();
    // The hold: ClockHoldMs unless a test shortens it.
    static qint64 clockHoldMs();
    static void setClockHoldMs(qint64 ms);

    // One run at the given time. Throws std::runtime_error when the database
    // refuses a step; the steps before it stay done.
    // videoBasePaths: the archive folder in use and those that hold older
    // recordings (ServerController::ArchiveFolders).
    static void run(VexoCore::DBSimple* db, const QStringList& videoBasePaths, const QDateTime& now);
    static void run(VexoCore::DBSimple* db, const QString& videoBasePath, const QDateTime& now)
    {
        run(db, QStringList{videoBasePath}, now);
    }

    // The date a dated folder's name stands for (first three "_"-separated
    // parts), invalid when the name holds no valid date there.
    static QDate folderDate(const QString& name);

    // The canonical paths of the files this process holds open.
    static QSet<QString> openFiles();

private:
    struct Row;
    static bool getIsAutoDelete(VexoCore::DBSimple* db);
    static int getDays(VexoCore::DBSimple* db);
    static QList<Row> readRows(VexoCore::DBSimple* db, qint64 nowMs);
    static void deleteRowsByTime(VexoCore::DBSimple* db, const QList<Row>& rows, const QStringList& dated,
                                 int days, qint64 cutoff, const QDate& cutoffDate);
    static void deleteOldFolders(VexoCore::DBSimple* db, const QList<Row>& rows, const QStringList& dated,
                                 qint64 cutoff, qint64 nowMs);
    // The dated folders of the archive named before the cutoff date.
    static QStringList datedFolders(const QString& base, const QDate& cutoffDate);
    // A file's last write as a time of the video it holds: a write since
    // the start, read on a clock that stepped since, counts as the start.
    static qint64 writtenMs(const QString& file, qint64 nowMs);
};
} // namespace Corvane
