#include "ArchiveCleanup.h"

#include "vexoCore/CanonicalPath.h"
#include "vexoCore/Log.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoRestreamer/ContextProducer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <atomic>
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
        throw std::runtime_error(
            QString("Failed to execute sql query in Bootstrap::initOldFileDelete::%1(): %2 %3")
                .arg(step, sql, QString::fromUtf8(e.what()))
                .toStdString());
    }
}
} // namespace

bool ArchiveCleanup::getIsAutoDelete(VexoCore::DBSimple* db)
{
    QSqlQuery query =
        execStep(db, "get_is_auto_delete", "SELECT   isAutoDeleteOldFiles FROM storageSettings ");
    return query.next() && query.value(0).toBool();
}

int ArchiveCleanup::getDays(VexoCore::DBSimple* db)
{
    QSqlQuery query = execStep(db, "get_days", "SELECT   deleteAfter FROM storageSettings ");
    return query.next() ? query.value(0).toInt() : 0;
}

void ArchiveCleanup::deleteFromDb(VexoCore::DBSimple* db, int days, const QDateTime& now)
{
    const QDate cutoffDate = now.toUTC().date().addDays(-days);
    const qint64 cutoff = QDateTime(cutoffDate, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    QSqlQuery removed =
        execStep(db, "delete_from_db", "DELETE FROM archive WHERE id > 1 AND dtInsert < :cutoff",
                 {{":cutoff", cutoff}});
    const int rows = removed.numRowsAffected();
    if (rows <= 0)
        return;
    VexoCore::Log::info(kMain, QString("Archive rows older than %1 days removed: %2 (inserted before %3 UTC)")
                                   .arg(days)
                                   .arg(rows)
                                   .arg(cutoffDate.toString(Qt::ISODate)));
}

QDate ArchiveCleanup::folderDate(const QString& name)
{
    static const QRegularExpression datePattern(QStringLiteral("\\d{4}_\\d{2}_\\d{2}"));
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

void ArchiveCleanup::deleteOldFolders(VexoCore::DBSimple* db, const QString& videoBasePath, int days,
                                      const QDateTime& now)
{
    const QString base = VexoCore::CanonicalPath::of(videoBasePath);
    if (base.isEmpty() || !QDir(base).exists())
        return;
    // The recorders name the dated folders by the UTC date: judged by the
    // local date, a folder east of UTC would go up to a day early.
    const QDate cutoff = now.toUTC().date().addDays(-days);
    QStringList old;
    // Only the archive's own sub-folders: the base folder may hold other
    // things (a folder chosen by the user).
    for (const char* name :
         {VexoStreamer::ContextProducer::EventsFolder, VexoStreamer::ContextProducer::TimelapseFolder,
          VexoStreamer::ContextProducer::FullTimelapseFolder})
    {
        const QString archive = base + "/" + QLatin1String(name);
        const QFileInfo info(archive);
        if (!info.isDir() || info.isSymLink())
            continue;
        QDirIterator walk(archive, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
        {
            const QString path = walk.next();
            const QDate date = folderDate(walk.fileName());
            if (date.isValid() && date < cutoff && VexoCore::CanonicalPath::isInside(path, archive))
                old.append(VexoCore::CanonicalPath::of(path));
        }
    }
    if (old.isEmpty())
        return;

    // The rows of the recordings inside the folders that go, found before
    // the files are gone.
    QList<qlonglong> rows;
    {
        QSqlQuery query = execStep(db, "delete_old_folders", "SELECT id, filePath FROM archive WHERE id > 1");
        while (query.next())
        {
            const QString file = query.value(1).toString();
            if (file.isEmpty() || !VexoCore::CanonicalPath::isInside(file, base))
                continue;
            for (const QString& folder : old)
                if (VexoCore::CanonicalPath::isInside(file, folder))
                {
                    rows.append(query.value(0).toLongLong());
                    break;
                }
        }
    }
    for (const QString& folder : old)
    {
        QDir dir(folder);
        if (!dir.exists())
            continue; // inside a dated folder removed before
        if (dir.removeRecursively())
            VexoCore::Log::info(kMain, QString("Old archive folder removed: '%1'").arg(folder));
        else
            VexoCore::Log::warn(kMain,
                                QString("Old archive folder not removed completely: '%1'").arg(folder));
    }
    for (qlonglong id : rows)
        execStep(db, "delete_old_folders", "DELETE FROM archive WHERE id = :id", {{":id", id}});
    if (!rows.isEmpty())
        VexoCore::Log::info(kMain,
                            QString("Archive rows of the removed folders removed: %1").arg(rows.size()));
}

namespace
{
std::atomic<int>& interval()
{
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

void ArchiveCleanup::run(VexoCore::DBSimple* db, const QString& videoBasePath, const QDateTime& now)
{
    if (!getIsAutoDelete(db))
        return;
    const int days = getDays(db);
    deleteFromDb(db, days, now);
    deleteOldFolders(db, videoBasePath, days, now);
}
} // namespace Corvane
