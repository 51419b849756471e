/*
 * Removes archive rows and dated folders whose video ended before the kept days. A run works out
 * the cutoff, lists the old dated folders, reads the rows once, deletes due rows outside those
 * folders and then checks each folder against rows, open files and write times before it goes with
 * its rows. The noted start and the believed clock are shared under startMutex. noteServerStart
 * has to come before the first run, or rows and files made since the start get no protection from
 * clock steps; watchClock keeps the believed clock up to date between runs.
 */
#include "ArchiveCleanup.h"

#include "BelievedClock.h"
#include "vexoServerController/controller/ArchiveFolders.h"

#include "vexoCore/CanonicalPath.h"
#include "vexoCore/Log.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoRestreamer/ContextProducer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace Corvane
{
namespace
{
const std::string kMain = "main";

// Runs one statement through the connection; a refusal becomes the step's
// error text followed by the connection's own report.
QSqlQuery execStep(VexoCore::DBSimple* db, const QString& step, const QString& sql,
                   const QMap<QString, QVariant>& params = {})
{
    try
    {
        return db->execSelect(sql, params);
    }
    catch (const std::exception& e)
    {
        // The three-argument arg() fills all places in one pass, so a "%1" inside the SQL or the
        // report is not taken for a place marker.
        throw std::runtime_error(
            QString("Failed to execute sql query in Bootstrap::initOldFileDelete::%1(): %2 %3")
                .arg(step, sql, QString::fromUtf8(e.what()))
                .toStdString());
    }
}

// Has no relation to the date: only differences between two readings mean something. Setting the
// system clock does not move it.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The server's start as noteServerStart saw it.
struct ServerStart
{
    bool noted = false;
    // Highest row id at the start; rows above it were made since. run lowers it when rows at the
    // top are deleted.
    qlonglong lastRowId = 0;
    // The system clock as it read at the start, kept unchanged when that clock is set later:
    // writtenMs needs the old reading to recognise files dated by it.
    qint64 wallMs = 0;
    qint64 steadyMs = 0;
};
// Guards serverStart and believedClock. It is not recursive: code that holds it must not call
// noted, judgedNow, lookAtClock or the hold accessors.
std::mutex startMutex;
ServerStart serverStart;
// The system clock as the runs go by it (under startMutex).
BelievedClock believedClock(ArchiveCleanup::ClockHoldMs);

// Hands out a copy, so that callers can work with a consistent start without holding the lock.
ServerStart noted()
{
    std::lock_guard<std::mutex> lock(startMutex);
    return serverStart;
}

// Milliseconds since the start on the steady clock; -1 when not noted.
qint64 upMs(const ServerStart& start)
{
    // Callers test start.noted before they use the result, so the -1 does not enter a calculation.
    return start.noted ? std::max<qint64>(0, steadyMs() - start.steadyMs) : -1;
}

QString utcText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}
} // namespace

// One archive row as a run judges it. readRows fills it once, and both deletion steps work from
// that same list.
struct ArchiveCleanup::Row
{
    qlonglong id = 0;
    QString file; // canonical; empty when the row names none
    // False while the recording is unfinished: the row is then not deleted, and it keeps the dated
    // folder its file lies in.
    bool final = false;
    // The end of its video as a time to judge by (ms since the epoch).
    qint64 endMs = 0;
};

bool ArchiveCleanup::getIsAutoDelete(VexoCore::DBSimple* db)
{
    QSqlQuery query =
        execStep(db, "get_is_auto_delete", "SELECT   isAutoDeleteOldFiles FROM storageSettings ");
    // Without a settings row the answer is no, and run deletes nothing.
    return query.next() && query.value(0).toBool();
}

int ArchiveCleanup::getDays(VexoCore::DBSimple* db)
{
    QSqlQuery query = execStep(db, "get_days", "SELECT   deleteAfter FROM storageSettings ");
    // 0 keeps only video that ended on the current UTC day or later.
    return query.next() ? query.value(0).toInt() : 0;
}

void ArchiveCleanup::noteServerStart(VexoCore::DBSimple* db)
{
    // On an empty table MAX gives NULL, read as 0, so that each later row counts as made since the
    // start. The query runs before the lock is taken: if it throws, the start stays as it was.
    QSqlQuery query = execStep(db, "note_server_start", "SELECT MAX(id) FROM archive");
    const qlonglong last = query.next() ? query.value(0).toLongLong() : 0;
    std::lock_guard<std::mutex> lock(startMutex);
    serverStart.noted = true;
    serverStart.lastRowId = last;
    serverStart.wallMs = QDateTime::currentMSecsSinceEpoch();
    serverStart.steadyMs = steadyMs();
    // System time minus steady time stays nearly constant until the system clock is set. A step of
    // one hour forward shows as a rise of 3600000, however much time has passed between two looks.
    believedClock.restart(serverStart.wallMs - serverStart.steadyMs);
}

QDateTime ArchiveCleanup::judgedNow()
{
    // Looks first, so that the answer rests on the newest reading. It has to happen before the
    // lock below, which lookAtClock takes itself.
    lookAtClock();
    const qint64 steady = steadyMs();
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    std::lock_guard<std::mutex> lock(startMutex);
    if (!serverStart.noted)
        return QDateTime::fromMSecsSinceEpoch(wall);
    return QDateTime::fromMSecsSinceEpoch(believedClock.nowMs(wall - steady, steady));
}

void ArchiveCleanup::lookAtClock()
{
    const qint64 steady = steadyMs();
    const qint64 offset = QDateTime::currentMSecsSinceEpoch() - steady;
    qint64 believed = 0;
    qint64 seen = 0;
    qint64 holdMs = 0;
    {
        std::lock_guard<std::mutex> lock(startMutex);
        if (!serverStart.noted)
            return;
        // A step is reported as seen only when none was waiting before this look. While one waits,
        // the value is not 0 and seen stays 0, so the looks that follow do not repeat the message
        // every second.
        const qint64 waited = believedClock.waitedStepMs();
        believed = believedClock.look(offset, steady);
        if (waited == 0)
            seen = believedClock.waitedStepMs();
        // Copied under the lock, so that the messages below can be logged after it is released.
        holdMs = believedClock.holdMs();
    }
    // Whole seconds: the two clocks are read one after the other.
    const auto seconds = [](qint64 ms) { return qRound64(static_cast<double>(ms) / 1000.0); };
    if (seen > 0)
        VexoCore::Log::info(kMain, QString("The system clock stands %1 s ahead of the time the old-file "
                                           "clean-up goes by: it goes by it once that has held for %2 s")
                                       .arg(seconds(seen))
                                       .arg(seconds(holdMs)));
    if (believed > 0)
        VexoCore::Log::info(kMain, QString("The old-file clean-up goes by the system clock's step of %1 s "
                                           "forward from now on: it has held for %2 s")
                                       .arg(seconds(believed))
                                       .arg(seconds(holdMs)));
}

void ArchiveCleanup::watchClock()
{
    static QTimer* timer = nullptr;
    // A second call changes nothing, and without an application object there is no parent for the
    // timer.
    if (timer || !QCoreApplication::instance())
        return;
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(ClockLookMs);
    QObject::connect(timer, &QTimer::timeout, [] { lookAtClock(); });
    // The application deletes the timer as its child. Clearing the pointer avoids a dangling one
    // and lets a later application be watched anew.
    QObject::connect(timer, &QObject::destroyed, [] { timer = nullptr; });
    timer->start();
}

qint64 ArchiveCleanup::clockHoldMs()
{
    std::lock_guard<std::mutex> lock(startMutex);
    return believedClock.holdMs();
}

void ArchiveCleanup::setClockHoldMs(qint64 ms)
{
    std::lock_guard<std::mutex> lock(startMutex);
    believedClock.setHoldMs(ms);
}

QList<ArchiveCleanup::Row> ArchiveCleanup::readRows(VexoCore::DBSimple* db, qint64 nowMs)
{
    const ServerStart start = noted();
    const qint64 up = upMs(start);
    QList<Row> rows;
    // The row with id 1 is left out, so no run judges or deletes it.
    QSqlQuery query =
        execStep(db, "delete_from_db",
                 "SELECT id, filePath, final, dtStart, dtEnd, duration FROM archive WHERE id > 1");
    while (query.next())
    {
        Row row;
        row.id = query.value(0).toLongLong();
        const QString file = query.value(1).toString();
        row.file = file.isEmpty() ? QString() : VexoCore::CanonicalPath::of(file);
        row.final = query.value(2).toBool();
        const qint64 dtStart = query.value(3).toLongLong();
        // The latest of the three wins, so a row without an end is still judged by its duration:
        // dtStart 10000, dtEnd 0 and duration 5000 give 15000.
        row.endMs = std::max({dtStart, query.value(4).toLongLong(), dtStart + query.value(5).toLongLong()});
        // Made since the start: whatever the clock said then, its video is
        // no older than the start.
        if (start.noted && row.id > start.lastRowId)
            row.endMs = std::max(row.endMs, nowMs - up);
        // For a row made since the start, nowMs - up is the start on the clock the run judges by:
        // with now at 10:00 and two hours up, a row dated years ago by a wrong clock counts as
        // ending at 08:00.
        rows.append(row);
    }
    return rows;
}

QDate ArchiveCleanup::folderDate(const QString& name)
{
    static const QRegularExpression datePattern(QStringLiteral("\\d{4}_\\d{2}_\\d{2}"));
    // The pattern may match anywhere in the name, so it is only a first filter and the parts
    // decide. "2024_03_15_cam" gives 15 March 2024; "cam_2024_03_15" matches too, but "cam" is no
    // number and the result is invalid.
    if (!datePattern.match(name).hasMatch())
        return QDate();
    const QStringList parts = name.split('_');
    if (parts.size() < 3)
        return QDate();
    bool okYear = false, okMonth = false, okDay = false;
    const int year = parts[0].toInt(&okYear);
    const int month = parts[1].toInt(&okMonth);
    const int day = parts[2].toInt(&okDay);
    if (!okYear || !okMonth || !okDay)
        return QDate();
    return QDate(year, month, day); // invalid for a month or day out of range
}

QSet<QString> ArchiveCleanup::openFiles()
{
    // Each entry of /proc/self/fd is a link to what the descriptor has open. The targets are made
    // canonical like the paths they are compared with, so that a plain set lookup finds them.
    QSet<QString> open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
    {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith('/'))
            open.insert(VexoCore::CanonicalPath::of(target));
    }
    return open;
}

qint64 ArchiveCleanup::writtenMs(const QString& file, qint64 nowMs)
{
    const qint64 written = QFileInfo(file).lastModified().toMSecsSinceEpoch();
    const ServerStart start = noted();
    if (!start.noted)
        return written;
    // Within the span this run has lasted, on the clock as it read at the
    // start: written since the start, so no older than it.
    const qint64 up = upMs(start);
    // After a start at 1000000 and 60000 ms up, times from 999000 to 1061000 count as written in
    // this run. Without this, a file written before the clock was set far forward would look old
    // and could let its folder go.
    if (written >= start.wallMs - 1000 && written <= start.wallMs + up + 1000)
        return std::max(written, nowMs - up);
    return written;
}

QStringList ArchiveCleanup::datedFolders(const QString& base, const QDate& cutoffDate)
{
    QStringList old;
    // Only the archive's own sub-folders: the base folder may hold other
    // things (a folder chosen by the user).
    for (const char* name :
         {VexoStreamer::ContextProducer::EventsFolder, VexoStreamer::ContextProducer::TimelapseFolder,
          VexoStreamer::ContextProducer::FullTimelapseFolder})
    {
        const QString archive = base + "/" + QLatin1String(name);
        const QFileInfo info(archive);
        // A sub-folder that is itself a link is skipped, and the walk below does not enter links,
        // so that nothing outside the archive is listed.
        if (!info.isDir() || info.isSymLink())
            continue;
        QDirIterator walk(archive, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
        {
            const QString path = walk.next();
            // The name decides here, and only as a first choice: deleteOldFolders still checks the
            // content. A folder named by the cutoff date itself is not old: with a cutoff of 13
            // March, 2024_03_12 is listed and 2024_03_13 is not.
            const QDate date = folderDate(walk.fileName());
            if (date.isValid() && date < cutoffDate && VexoCore::CanonicalPath::isInside(path, archive))
                old.append(VexoCore::CanonicalPath::of(path));
        }
    }
    // Outer folders first: an inner one goes with its outer one.
    std::sort(old.begin(), old.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    return old;
}

// Deletes due rows one at a time. Only the row goes: no file is touched here. Rows that name no
// file are handled here too, by their time alone.
void ArchiveCleanup::deleteRowsByTime(VexoCore::DBSimple* db, const QList<Row>& rows,
                                      const QStringList& dated, int days, qint64 cutoff,
                                      const QDate& cutoffDate)
{
    // A row whose file lies in a dated folder of the archive goes with its
    // folder, together with its file.
    int removed = 0;
    for (const Row& row : rows)
    {
        // Video that ends exactly at the cutoff is kept.
        if (!row.final || row.endMs >= cutoff)
            continue;
        // Such a row must survive this step even when it is due. The folder may yet be kept for
        // another reason, and its file would then be left without a row.
        if (!row.file.isEmpty() && std::any_of(dated.begin(), dated.end(),
                                               [&](const QString& folder) {
                                                   return VexoCore::CanonicalPath::isInside(row.file, folder);
                                               }))
            continue;
        QSqlQuery query =
            execStep(db, "delete_from_db", "DELETE FROM archive WHERE id = :id", {{":id", row.id}});
        // The driver gives -1 when it does not know the number; that must not lower the count.
        removed += std::max(0, query.numRowsAffected());
    }
    if (removed > 0)
        VexoCore::Log::info(kMain,
                            QString("Archive rows older than %1 days removed: %2 (video ended before %3 "
                                    "UTC)")
                                .arg(days)
                                .arg(removed)
                                .arg(cutoffDate.toString(Qt::ISODate)));
}

// Decides for each dated folder as a whole: one reason to keep it keeps everything in it, due
// recordings included. The rows were read before deleteRowsByTime ran, but those deleted there lie
// outside all dated folders and so play no part here.
void ArchiveCleanup::deleteOldFolders(VexoCore::DBSimple* db, const QList<Row>& rows,
                                      const QStringList& dated, qint64 cutoff, qint64 nowMs)
{
    if (dated.isEmpty())
        return;
    const QSet<QString> open = openFiles();
    // Files that a row names are judged by that row; the write time counts only for the others.
    QSet<QString> named;
    for (const Row& row : rows)
        if (!row.file.isEmpty())
            named.insert(row.file);
    QStringList gone;
    QList<qlonglong> goneRows;
    for (const QString& folder : dated)
    {
        // Relies on outer folders coming first in dated.
        if (std::any_of(gone.begin(), gone.end(),
                        [&](const QString& outer)
                        { return VexoCore::CanonicalPath::isInside(folder, outer); }))
            continue; // went with its outer folder
        // Stays empty as long as nothing speaks for keeping the folder.
        QString why;
        QList<qlonglong> inside;
        for (const Row& row : rows)
        {
            if (row.file.isEmpty() || !VexoCore::CanonicalPath::isInside(row.file, folder))
                continue;
            inside.append(row.id);
            // An unfinished recording replaces a reason found earlier, while a kept-days reason
            // only fills an empty one, so the log names the unfinished recording when there is
            // one.
            if (!row.final)
                why = QString("a recording in it is not finished ('%1')").arg(row.file);
            else if (row.endMs >= cutoff && why.isEmpty())
                why = QString("it holds video of the kept days ('%1', until %2 UTC)")
                          .arg(row.file, utcText(row.endMs));
        }
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        // The disk is searched only when no row keeps the folder, and the search ends at the first
        // reason found.
        while (why.isEmpty() && files.hasNext())
        {
            const QString file = VexoCore::CanonicalPath::of(files.next());
            // Tested for named files as well: an open file keeps the folder even when its row is
            // final and due.
            if (open.contains(file))
                why = QString("a file in it is being written ('%1')").arg(file);
            else if (!named.contains(file) && writtenMs(file, nowMs) >= cutoff)
                why = QString("a file in it that no row names was written in the kept days ('%1')").arg(file);
        }
        if (!why.isEmpty())
        {
            VexoCore::Log::info(kMain, QString("Old archive folder kept: '%1': %2").arg(folder, why));
            continue;
        }
        QDir dir(folder);
        if (dir.removeRecursively())
            VexoCore::Log::info(kMain, QString("Old archive folder removed: '%1'").arg(folder));
        else
            VexoCore::Log::warn(kMain,
                                QString("Old archive folder not removed completely: '%1'").arg(folder));
        // Added after an incomplete removal too: its inner folders are then not tried again in
        // this run, and its rows are checked file by file below.
        gone.append(folder);
        goneRows.append(inside);
    }
    // The rows of the recordings whose files went.
    int removed = 0;
    // goneRows holds only ids; this finds the file of each.
    QHash<qlonglong, QString> files;
    for (const Row& row : rows)
        files.insert(row.id, row.file);
    // Rows go after their files. If a statement throws here, the rows left over name files that
    // are gone; once their folder is no longer there to be listed, a later run can remove them in
    // deleteRowsByTime.
    for (qlonglong id : goneRows)
    {
        if (QFileInfo::exists(files.value(id)))
            continue; // not removed: its row stays with it
        execStep(db, "delete_old_folders", "DELETE FROM archive WHERE id = :id", {{":id", id}});
        ++removed;
    }
    if (removed > 0)
        VexoCore::Log::info(kMain, QString("Archive rows of the removed folders removed: %1").arg(removed));
}

namespace
{
std::atomic<int>& interval()
{
    // Atomic, so that the interval can be read and changed from different threads.
    static std::atomic<int> value{ArchiveCleanup::IntervalMs};
    return value;
}
} // namespace

int ArchiveCleanup::intervalMs()
{
    return interval();
}

void ArchiveCleanup::setIntervalMs(int ms)
{
    interval() = ms;
}

void ArchiveCleanup::run(VexoCore::DBSimple* db, const QStringList& videoBasePaths, const QDateTime& now)
{
    if (!getIsAutoDelete(db))
        return;
    const int days = getDays(db);
    // The recorders name the dated folders by the UTC date, and the kept
    // days count from 00:00 UTC.
    const QDate cutoffDate = now.toUTC().date().addDays(-days);
    // With now at 20 March 15:00 UTC and 7 days kept, the cutoff is 13 March 00:00 UTC: video that
    // ended on 12 March is due, video that ended at that midnight or later stays.
    const qint64 cutoff = QDateTime(cutoffDate, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // A folder that is away (its drive not there, another drive in its
    // place) is not looked into, and its rows wait for it.
    const QStringList away = ServerController::ArchiveFolders::away();
    QStringList bases;
    for (const QString& folder : videoBasePaths)
    {
        // The canonical form lets two spellings of one folder count once.
        const QString base = VexoCore::CanonicalPath::of(folder);
        if (!base.isEmpty() && QDir(base).exists() && !bases.contains(base) &&
            std::none_of(away.begin(), away.end(),
                         [&](const QString& gone)
                         { return QDir::cleanPath(gone) == QDir::cleanPath(folder); }))
            bases << base;
    }
    // One base may lie inside another, so the same dated folder can turn up twice. Each list is
    // sorted only in itself, which is why the joined list is sorted again.
    QStringList dated;
    for (const QString& base : bases)
        for (const QString& folder : datedFolders(base, cutoffDate))
            if (!dated.contains(folder))
                dated << folder;
    // Outer folders first: an inner one goes with its outer one.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const QString& a, const QString& b) { return a.size() < b.size(); });
    QList<Row> rows = readRows(db, nowMs);
    // Dropped from the list before either deletion step sees it, a row in an absent folder can be
    // neither deleted nor counted. Rows that name no file stay in the list.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const Row& row)
                              {
                                  return !row.file.isEmpty() &&
                                         std::any_of(
                                             away.begin(), away.end(),
                                             [&](const QString& folder)
                                             { return VexoCore::CanonicalPath::isInside(row.file, folder); });
                              }),
               rows.end());
    // Both steps get the same dated list: the first leaves the rows inside those folders alone,
    // the second decides about them.
    deleteRowsByTime(db, rows, dated, days, cutoff, cutoffDate);
    deleteOldFolders(db, rows, dated, cutoff, nowMs);
    // Ids of removed rows may be given again (SQLite takes the highest id
    // plus one): the rows of this run are those above the highest left.
    std::lock_guard<std::mutex> lock(startMutex);
    if (serverStart.noted)
    {
        // With lastRowId 100 and rows 98 to 100 removed, the next row may get id 98. It counts as
        // made since the start only when lastRowId has dropped to 97. The minimum keeps newer rows
        // from raising it: with 120 as the highest id left, it stays 100.
        QSqlQuery query = execStep(db, "delete_old_folders", "SELECT MAX(id) FROM archive");
        if (query.next())
            serverStart.lastRowId = std::min(serverStart.lastRowId, query.value(0).toLongLong());
    }
}
} // namespace Corvane
