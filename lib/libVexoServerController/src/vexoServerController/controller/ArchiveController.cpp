/*
 * Lists recordings and keeps the archive rows in step with the files on disk. For a listing, path
 * filters from non-administrators are refused, and maskAnswer shortens the paths in the answer.
 * Rows left unfinished go through removeNotFinalRecords; the ids it returns wait for an absent
 * folder and are meant for finishRecords, and both complete a row from its file or drop it in
 * finishOrRemove. rowsFromFile works the other way and builds rows from a file's header tag.
 * Writing goes through the model shared with dao(), which has to be loaded or filled first.
 */
#include "vexoServerController/controller/ArchiveController.h"
#include "vexoServerController/controller/ArchiveFolders.h"

#include "vexoCore/CanonicalPath.h"
#include "vexoCore/Log.h"
#include "vexoModel/model/ArchiveModel.h"
#include "vexoRestreamer/producers/RecordingTag.h"
#include "vexoRestreamer/producers/TimelapseProducer.h"

#include "fpp/RecordedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

namespace ServerController
{
ArchiveController::ArchiveController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::ArchiveModel()), db),
      ActionHandlerTrGetListControllerHelper(this)
{
    setControllerName("archive");
}

void ArchiveController::handleTrGetList()
{
    // A filter on the path would read the hidden folders back, one guess
    // at a time.
    if (!requesterIsAdmin())
        for (const QJsonValue& group : requestParamValue("where").toArray())
            for (const QJsonValue& expression : group.toObject().value("expressions").toArray())
                if (expression.toObject().value("role").toString().compare("filePath", Qt::CaseInsensitive) ==
                    0)
                {
                    // One such expression in any group refuses the whole list. The role is
                    // compared without regard to case, so "FILEPATH" is caught as well, and the
                    // refusal goes out under the list's own answer name.
                    setResponseFailed(NotAllowedCode, VexoCore::DTO(), true);
                    sendResponse(ActionHandlerTrGetListControllerHelper::saFn, 0, MULTICAST_SR_NONE, {}, 10);
                    return;
                }
    setOwnerEndWhereCondition();
    // The qualified name is needed: without it this method would call itself.
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}

// Tries three ways in turn: the path as spelled, then with links resolved, then the bare file
// name, so a file outside the given folders does not show where it lies.
QString ArchiveController::pathShownToUsers(const QString& filePath, const QStringList& archiveFolders)
{
    if (filePath.isEmpty())
        return filePath;
    const QString file = QDir::cleanPath(filePath);
    // The recorder writes below an archive folder as it is spelled; links
    // or ".." in either are looked through only when that fails.
    if (!file.contains("/../"))
        for (const QString& folder : archiveFolders)
        {
            // With folder "/srv/video/" the base is "/srv/video" (10 characters), and
            // "/srv/video/cam1/a.mkv" is cut at 11 to "cam1/a.mkv". The added slash keeps
            // "/srv/video2/a.mkv" from matching; an empty folder is skipped because its base plus
            // slash would match any absolute path.
            const QString base = QDir::cleanPath(folder);
            if (!folder.isEmpty() && file.startsWith(base + '/'))
                return file.mid(base.size() + 1);
        }
    // Both sides are resolved before the relative path is taken; a link resolved on one side only
    // could give a path that climbs out with "..".
    for (const QString& folder : archiveFolders)
        if (VexoCore::CanonicalPath::isInside(filePath, folder))
            return QDir(VexoCore::CanonicalPath::of(folder))
                .relativeFilePath(VexoCore::CanonicalPath::of(filePath));
    return QFileInfo(file).fileName();
}

void ArchiveController::maskAnswer(VexoCore::DTO& answer) const
{
    // The administrator gets full paths, and an answer without rows has nothing to shorten.
    if (requesterIsAdmin() || !answer.contains("entries"))
        return;
    // The folder recordings go to now, and those that hold older ones (a
    // default folder that stood in while the stored one was unusable).
    const QStringList folders = ArchiveFolders::all();
    QJsonArray entries = answer.value("entries").toArray();
    for (QJsonValueRef entry : entries)
    {
        // toObject and toArray return copies, so the changed row is assigned back to its entry and
        // the array is put back into the answer at the end; without either step the full paths
        // would stay.
        QJsonObject row = entry.toObject();
        if (!row.contains("filePath"))
            continue;
        row.insert("filePath", pathShownToUsers(row.value("filePath").toString(), folders));
        entry = row;
    }
    answer.insert("entries", entries);
}

// Goes through the rows whose final is false and returns the ids of those in awayFolders,
// untouched. Both lists must be complete: a row whose file lies in neither loses its entry, so an
// empty archiveFolders would drop every row that is not waiting.
QList<qlonglong> ArchiveController::removeNotFinalRecords(const QStringList& archiveFolders,
                                                          const QStringList& awayFolders)
{
    // The same shape as the "where" of a list request: groups, each with expressions that name a
    // role.
    const QJsonArray where{
        QJsonObject{{"condition", "and"},
                    {"expressions",
                     QJsonArray{QJsonObject{
                         {"role", "final"}, {"operation", "="}, {"value", false}, {"condition", "and"}}}}}};
    QList<Unfinished> rows;
    {
        // The rows are copied out and the query is closed with this block, so no select is open on
        // the connection while rows are changed below.
        QSqlQuery query(db()->sqlDb());
        dao()->entriesList(&query, {"id", "filePath", "dtStart", "type"}, QJsonObject(), 0, where, QString());
        while (query.next())
            rows.append({query.value("id").toLongLong(), query.value("filePath").toString(),
                         query.value("dtStart").toLongLong(), query.value("type").toInt()});
    }
    const auto inside = [](const QString& file, const QStringList& folders)
    {
        return std::any_of(folders.begin(), folders.end(),
                           [&](const QString& folder)
                           { return VexoCore::CanonicalPath::isInside(file, folder); });
    };
    QList<qlonglong> waiting;
    for (const Unfinished& row : rows)
    {
        // Tested before everything else: the files of an absent folder look missing, and
        // finishOrRemove would delete their rows.
        if (!row.file.isEmpty() && inside(row.file, awayFolders))
        {
            VexoCore::Log::warn(logName(),
                                QString("Unfinished recording kept as it is until its archive folder "
                                        "is back: '%1'")
                                    .arg(row.file));
            waiting << row.id;
            continue;
        }
        if (!inside(row.file, archiveFolders))
        {
            if (!row.file.isEmpty())
                VexoCore::Log::warn(
                    logName(),
                    QString("Unfinished recording outside the video base folder kept: '%1'").arg(row.file));
            // Only the row goes; a file outside the given folders is not touched.
            removeRow(row.id);
            continue;
        }
        finishOrRemove(row);
    }
    return waiting;
}

// Takes up the ids that removeNotFinalRecords returned. The folders are not checked here, so call
// it only once the archive folder is back; otherwise the files count as missing and their rows are
// deleted.
void ArchiveController::finishRecords(const QList<qlonglong>& ids)
{
    for (const qlonglong id : ids)
    {
        QSqlQuery query(db()->sqlDb());
        if (!query.prepare("SELECT filePath, dtStart, type, final FROM archive WHERE id = :id"))
            throw std::runtime_error(query.lastError().text().toStdString());
        query.bindValue(":id", id);
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
        // Time has passed since the id was noted: a row deleted or finished meanwhile is skipped.
        if (!query.next() || query.value(3).toBool())
            continue;
        const Unfinished row{id, query.value(0).toString(), query.value(1).toLongLong(),
                             query.value(2).toInt()};
        // The values are already copied into row, so the select can be released before the same
        // table is written.
        query.finish();
        finishOrRemove(row);
    }
}

void ArchiveController::finishOrRemove(const Unfinished& row)
{
    // An empty text means that the row was finished; any other is the reason for which file and
    // row are removed.
    const QString why = finishFromFile(row.id, row.file, row.dtStart, row.type);
    if (why.isEmpty())
        return;
    // The file goes before the row: if the program stops in between, the row is still unfinished,
    // and the next pass finds the file missing and removes it.
    if (QFileInfo::exists(row.file))
        QFile::remove(row.file);
    removeRow(row.id);
    VexoCore::Log::warn(logName(),
                        QString("Unfinished recording removed with its row: '%1' (%2)").arg(row.file, why));
}

// Returns an empty text on success, otherwise why the recording cannot be kept. The caller deletes
// the file on any reason, so a new early return here also means a lost file.
QString ArchiveController::finishFromFile(qlonglong id, const QString& file, qint64 dtStart, int type)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return "file missing";
    if (info.size() == 0)
        return "file empty";
    const std::string path = file.toStdString();
    fpp::RecordedFile::Content content = fpp::RecordedFile::read(path);
    if (!content.readable)
        return QString("file unreadable: %1").arg(QString::fromStdString(content.error));
    if (!content.holdsVideo())
        return "no video in the file";
    // A failed repair is only logged and does not return a reason: the video can be read, so the
    // recording is kept and its row finished.
    if (content.needsRepair())
    {
        std::string error;
        if (fpp::RecordedFile::repair(path, &error))
            VexoCore::Log::info(logName(), QString("Unfinished recording repaired: '%1' (its length written, "
                                                   "%2 ms of video)")
                                               .arg(file)
                                               .arg(content.videoUs / 1000));
        else
            VexoCore::Log::warn(logName(), QString("Unfinished recording left unrepaired: '%1' (%2)")
                                               .arg(file, QString::fromStdString(error)));
    }
    // A timelapse file plays faster than the time it covers.
    const qint64 played = content.videoUs / 1000;
    // videoUs is in microseconds: 62,500,000 gives 62,500 ms played, and an ordinary recording
    // that started at 1,000,000 then ends at 1,062,500. For a timelapse the played time is
    // multiplied by FrameStep.
    const qint64 duration =
        isTimelapseType(type) ? played * VexoStreamer::TimelapseProducer::FrameStep : played;
    // Failing to fetch the row is a reason like the others, so the caller then removes the file
    // too.
    if (!dao()->getByStrictID(id))
        return "row unreadable";
    // The end and the length are set in the same update as final, so the row is not marked
    // finished without them.
    dao()->updateByParams("id", {{"final", true}, {"dtEnd", dtStart + duration}, {"duration", duration}});
    VexoCore::Log::info(
        logName(),
        QString("Unfinished recording finished from its file: '%1', %2 ms").arg(file).arg(duration));
    return QString();
}

namespace
{
// A recording file that holds no video goes; why, or that it could not, for
// the log.
ArchiveController::FileRows removeWithoutVideo(const QString& file, const QString& why, QString* said)
{
    if (!QFile::remove(file))
    {
        *said = QString("it holds no video, and it cannot be removed");
        // RemovedWithoutVideo is thus reported only for a file that is really gone.
        return ArchiveController::FileRows::NotKnown;
    }
    *said = why;
    return ArchiveController::FileRows::RemovedWithoutVideo;
}
} // namespace

// Makes rows for a recording file from its content and its camera tag. said must not be null and
// is set with every returned result; a database failure is thrown instead, and said then stays
// unset.
ArchiveController::FileRows ArchiveController::rowsFromFile(const QString& file, int type, QString* said)
{
    const QFileInfo info(file);
    // The end: when the file was last written, before a repair writes it.
    const qint64 lastWritten = info.lastModified().toMSecsSinceEpoch();
    const std::string path = file.toStdString();
    const fpp::RecordedFile::Content content = fpp::RecordedFile::read(path);
    // Killed between making its file and writing its header out: named as
    // a recording is (its id), it holds nothing at all.
    if (!content.readable && content.endsInHeader && !QUuid(info.completeBaseName()).isNull())
        return removeWithoutVideo(file,
                                  QString("it holds no video: it ends inside its header, after %1 bytes; its "
                                          "recording was stopped before its header was written")
                                      .arg(info.size()),
                                  said);
    // Past this check a file has a tag and is either readable or cut off before its media. The
    // second kind is removed further down, but only after a camera has been found for it.
    const auto tag = content.tags.find(VexoStreamer::RecordingTag::Name);
    // A header of ours that ends before its first packet holds no video.
    if (tag == content.tags.end() || (!content.readable && !content.endsBeforeMedia))
    {
        *said =
            content.readable
                ? QString("its header names no camera source (not written here, or by an older version)")
                : QString("it cannot be read as a recording: %1").arg(QString::fromStdString(content.error));
        return FileRows::NotKnown;
    }
    struct Device
    {
        qlonglong id;
        qlonglong owner;
        QString name;
        bool records;
    };
    // Several devices can have the same source, so one file may get several rows.
    QList<Device> holders;
    {
        QSqlQuery query = db()->execSelect("SELECT id, rstIdOwner, deviceName, ctxProducerKey, enabled, "
                                           "isDetectMotion FROM device WHERE id > 1 "
                                           "ORDER BY id DESC",
                                           {});
        while (query.next())
        {
            // The header holds the value RecordingTag::of makes from a key, not the key itself, so
            // each device's key is converted before comparing.
            const QString key = query.value(3).toString();
            if (key.isEmpty() || VexoStreamer::RecordingTag::of(key) != tag->second)
                continue;
            // Type 2 also asks for motion detection: an enabled device with isDetectMotion off
            // counts as recording for the other types but not for this one.
            const bool records = query.value(4).toBool() && (type != 2 || query.value(5).toBool());
            holders.append({query.value(0).toLongLong(), query.value(1).toLongLong(),
                            query.value(2).toString(), records});
        }
    }
    if (holders.isEmpty())
    {
        *said = QString("no camera of this database holds the source that recorded it any more");
        return FileRows::NotKnown;
    }
    // Comes after the search for a camera, so a tagged file whose source is not in this database
    // is left on the disk even when it holds no video.
    if (!content.holdsVideo())
        return removeWithoutVideo(
            file,
            content.readable ? QString("it holds no video (its recording ended before its first picture)")
                             : QString("it holds no video: it ends after its header (its recording ended "
                                       "before its first picture)"),
            said);
    QString repaired;
    if (content.needsRepair())
    {
        std::string error;
        // A failed repair does not stop the rows from being made; it is only added to the text in
        // said.
        repaired = fpp::RecordedFile::repair(path, &error)
                       ? QString("; its length written")
                       : QString("; left unrepaired: %1").arg(QString::fromStdString(error));
    }
    const qint64 played = content.videoUs / 1000;
    const qint64 duration =
        isTimelapseType(type) ? played * VexoStreamer::TimelapseProducer::FrameStep : played;
    const qint64 dtEnd = lastWritten;
    // The start is counted back from the last write: a file last written at 1,700,000,060,000 with
    // 60,000,000 µs of ordinary video starts at 1,700,000,000,000.
    const qint64 dtStart = dtEnd - duration;
    // When at least one holder records, only the recording ones get a row; when none does, all of
    // them do, so the file is still listed. Of three holders with one enabled, one row is made;
    // with all three disabled, three.
    const bool anyRecords =
        std::any_of(holders.begin(), holders.end(), [](const Device& device) { return device.records; });
    QStringList names;
    auto row = model();
    // All of the file's rows or none.
    QSqlDatabase connection = db()->sqlDb();
    // False when no transaction could be started; the rows are then inserted one by one, without
    // commit or rollback.
    const bool together = connection.transaction();
    try
    {
        for (const Device& device : holders)
        {
            if (anyRecords && !device.records)
                continue;
            // The same model serves each device in turn, so the defaults go in before the values;
            // set afterwards, they could overwrite them.
            row->populateDefault();
            row->setValue("rstIDDevice", device.id);
            row->setValue("rstIdOwner", device.owner);
            row->setValue("deviceName", device.name);
            row->setValue("type", type);
            // The file name without its last extension; all rows made from one file share it.
            row->setValue("archiveUuid", info.completeBaseName());
            row->setValue("dtStart", dtStart);
            // Milliseconds since local midnight of the start: 01:00:00.500 gives 3,600,500.
            row->setValue("xOffset", QDateTime::fromMSecsSinceEpoch(dtStart).time().msecsSinceStartOfDay());
            row->setValue("filePath", file);
            row->setValue("final", true);
            row->setValue("dtEnd", dtEnd);
            row->setValue("duration", duration);
            dao()->insert();
            names << QString("'%1'").arg(device.name);
        }
        // A failed commit is thrown into the catch below, so it is rolled back like a failed
        // insert.
        if (together && !connection.commit())
            throw std::runtime_error(connection.lastError().text().toStdString());
    }
    catch (...)
    {
        if (together)
            connection.rollback();
        // Passed on so that the caller does not take the file as entered; a repair already written
        // to the file stays.
        throw;
    }
    *said = QString("%1 ms of video, %2 pictures, for the camera %3%4")
                .arg(duration)
                .arg(content.videoPackets)
                .arg(names.join(", "), repaired);
    return FileRows::Made;
}

void ArchiveController::removeRow(qlonglong id)
{
    // deleteByID takes no argument and works on the model's id, so the id is set first; the shared
    // model keeps it afterwards.
    model()->setIdValue(id);
    dao()->deleteByID();
}
} // namespace ServerController
