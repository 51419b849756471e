/*
 * Turns the context producer manager's signals into archive rows and device recording states, on a
 * thread with its own database connection. Starts, ends and detection counts become entries of one
 * queue that is written from the front; an entry the database refuses stays there and holds back
 * those behind it until the timer or a new report tries again. Changes of the queue raise a
 * version number, by which the journal on disk knows that it is out of date. Object, face and
 * plate detections skip the queue and go straight to the device owners as messages. run() reads
 * the old journal before it connects the signals, and makes its last tries after the event loop
 * has ended.
 */
#include "ContextProducerSignalHandler.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoServerController/controller/ArchiveController.h"
#include "vexoServerController/controller/DeviceController.h"
#include "vexoServerController/controller/DeviceRecStateController.h"
#include "vexoServerController/controller/UserController.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace Corvane
{
namespace
{
// Builds one equality test in the shape andGroup() collects: expression("final", false) gives the
// role "final", the operation "=" and the value false.
QJsonObject expression(const QString& role, const QJsonValue& value)
{
    return QJsonObject{{"role", role}, {"operation", "="}, {"value", value}, {"condition", "and"}};
}

// One "and" group of the filter language. Values enter as JSON values, never
// through the filter's text, so no key or id can change the filter.
QJsonArray andGroup(const QJsonArray& expressions)
{
    return QJsonArray{QJsonObject{{"condition", "and"}, {"expressions", expressions}}};
}

// Goes through QVariant, which makes a number of a JSON number and of a string of digits alike; a
// missing or unreadable value gives 0.
qlonglong asLong(const QJsonValue& value)
{
    return value.toVariant().toLongLong();
}

// Keeps the list free of duplicates, so that an owner of several devices is looked up and told
// once: the owners 7, 9, 7 become 7, 9.
void addOwner(QList<qlonglong>& owners, qlonglong owner)
{
    if (!owners.contains(owner))
        owners.append(owner);
}

// How often the writes the database refused are tried again, and how long
// the stop tries them before the thread ends (with a save of the journal
// before and after, within the stop's bound of the handler).
constexpr int RetryIntervalMs = 2000;
constexpr int StopRetryMs = 4000;
constexpr int StopRetryPauseMs = 250;
} // namespace

// Ends the try block of a row write: the failure leaves the write pending;
// only its first attempt logs the exception.
#define CATCH_ROW_WRITE()                                                                                    \
    catch (const std::exception& caught)                                                                     \
    {                                                                                                        \
        m_writeFailed = true;                                                                                \
        if (!m_retrying)                                                                                     \
            VexoCore::Log::exception(logName(), VEXO_LOCATION, caught);                                      \
    }                                                                                                        \
    catch (...)                                                                                              \
    {                                                                                                        \
        m_writeFailed = true;                                                                                \
        if (!m_retrying)                                                                                     \
            VexoCore::Log::undefinedException(VEXO_LOCATION);                                                \
    }

// The database is not opened here but in run(), because a Qt SQL connection may be used only in
// the thread that opened it.
ContextProducerSignalHandler::ContextProducerSignalHandler(const QString& dbFolder)
    : m_dbFolder(dbFolder), m_journal(dbFolder)
{
}

ContextProducerSignalHandler::~ContextProducerSignalHandler()
{
    // The thread has to end before the members go: run() and its slots work with the queue, the
    // journal and the connection. The base class's destructor would be too late for that, as it
    // runs after this class's members are destroyed.
    quitAndWait();
    m_db.reset();
}

// The order matters: the connection is needed by the first write, the old journal has to be in the
// queue before new reports arrive, and the timer has to exist before writePending() may start it.
// An exception on the way goes to the catch at the end, which also skips the tries before the
// stop.
void ContextProducerSignalHandler::run()
{
    try
    {
        VexoThreadBase::run();
        m_db = VexoCore::DBSimple::initSpDB("ContextProducerSignalHandler", m_dbFolder, true);
        // What start-up could not write of an earlier run's journal goes first.
        loadJournal();
        auto manager = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
        if (manager.isNull())
            VEXO_THROW(QStringLiteral("Pointer is null! The context producer manager does not exist"));
        using Manager = VexoStreamer::ContextProducerManager;
        using Self = ContextProducerSignalHandler;
        // A queued slot runs from an event loop and not inside the manager's emit, so the emitting
        // thread does not wait for the database. Reports from one thread also keep their order, on
        // which the order of starts and ends in the queue rests.
        const auto queued = Qt::QueuedConnection;
        connect(manager.data(), &Manager::eventStartedSignal, this, &Self::onEventStarted, queued);
        connect(manager.data(), &Manager::eventFinishedSignal, this, &Self::onEventFinished, queued);
        connect(manager.data(), &Manager::timelapseStarted, this, &Self::onTimelapseStarted, queued);
        connect(manager.data(), &Manager::timelapseFinished, this, &Self::onTimelapseFinished, queued);
        connect(manager.data(), &Manager::objectDetectedSignal, this, &Self::onObjectsDetected, queued);
        connect(manager.data(), &Manager::faceDetectedSignal, this, &Self::onFaceDetected, queued);
        connect(manager.data(), &Manager::licplateDetectedSignal, this, &Self::onLicplateDetected, queued);
        connect(manager.data(), &Manager::mapOfDetectedObjectsSignal, this, &Self::onMapOfDetectedObjects,
                queued);
        // Let go before exec(), which returns only at the stop: the local handle would otherwise
        // be held for as long as the thread works.
        manager.reset();
        // Made here and not in the constructor, so that the pointer shows whether a thread is
        // running. replayJournal() uses a handler without one, and writePending() then leaves the
        // timer alone.
        m_retryTimer = new QTimer(this);
        m_retryTimer->setInterval(RetryIntervalMs);
        connect(m_retryTimer, &QTimer::timeout, this, &Self::writePending);
        emit initFinished();
        // The writes read from the journal are tried at once and not at the first tick; if the
        // database refuses one, this call starts the timer.
        writePending();
        exec();
        // The event loop has ended and the timer no longer fires, so the remaining tries are made
        // by this call.
        writePendingBeforeStop();
    }
    VEXO_CATCH_ALL(logName())
    // The connection belongs to this thread: closed here.
    m_db.reset();
}

void ContextProducerSignalHandler::onEventStarted(SpDto dto)
{
    addWrite(dto, EventRecording, true);
}

void ContextProducerSignalHandler::onEventFinished(SpDto dto)
{
    addWrite(dto, EventRecording, false);
}

// The report names its kind in "type", which chooses the mode stored with the rows. A null report
// gives an empty text; like an unknown kind it matches neither branch, and nothing is queued.
void ContextProducerSignalHandler::onTimelapseStarted(SpDto dto)
{
    const QString type = dto ? dto->value("type").toString() : QString();
    if (type == QLatin1String("event"))
        addWrite(dto, TimelapseEventMode, true);
    else if (type == QLatin1String("full"))
        addWrite(dto, TimelapseFullMode, true);
}

void ContextProducerSignalHandler::onTimelapseFinished(SpDto dto)
{
    const QString type = dto ? dto->value("type").toString() : QString();
    if (type == QLatin1String("event"))
        addWrite(dto, TimelapseEventMode, false);
    else if (type == QLatin1String("full"))
        addWrite(dto, TimelapseFullMode, false);
}

// Needs a write whose dto is not null. addWrite() turns null reports away and readJournalEntry()
// creates a dto, so the queue's entries meet this.
QString ContextProducerSignalHandler::describe(const PendingWrite& write)
{
    return QString("%1 of recording '%2' (type %3, file '%4')")
        .arg(write.detected ? "detection"
             : write.start  ? "start"
                            : "end",
             write.dto->value("archiveUuid").toString())
        .arg(write.type)
        .arg(write.dto->value("filePath").toString());
}

// Puts one report into the queue, keeps the queue within its limit and tries to write at once. A
// write with detected set is handled as a detection whatever start says, since writePending()
// tests detected first.
void ContextProducerSignalHandler::addWrite(SpDto dto, quint8 type, bool start, bool detected)
{
    if (!dto)
        return;
    // A newer report of a recording's detections holds the older one's counts.
    const QString uuid = dto->value("archiveUuid").toString();
    // For a start or an end the test fails on each entry, so those are always appended. A waiting
    // detection gets the new report in its old place: if a count of 3 persons waits and 5 are
    // reported for the same recording, one write with 5 remains, still ahead of an end queued
    // after it.
    auto waiting =
        std::find_if(m_pending.begin(), m_pending.end(),
                     [&](const PendingWrite& w)
                     { return detected && w.detected && w.dto->value("archiveUuid").toString() == uuid; });
    if (waiting != m_pending.end())
        waiting->dto = dto;
    else
    {
        PendingWrite write;
        write.dto = dto;
        write.type = type;
        write.start = start;
        write.detected = detected;
        m_pending.push_back(write);
    }
    // Raised at each change of what the journal would hold; saveJournal() compares it with the
    // version last saved and does nothing when they are equal.
    ++m_pendingVersion;
    // The searches run from the back, so the newest match goes. With a limit of 3 and start A, end
    // B, end C waiting, a new start D is itself dropped; were a detection among them, that would
    // go instead. If only ends wait, the newest end goes.
    while (m_pending.size() > std::size_t(m_pendingLimit))
    {
        // The ends finish rows that exist: they are kept longest, the
        // oldest first; a detection text goes first, then the newest start.
        auto dropped = std::find_if(m_pending.rbegin(), m_pending.rend(),
                                    [](const PendingWrite& w) { return w.detected; });
        if (dropped == m_pending.rend())
            dropped = std::find_if(m_pending.rbegin(), m_pending.rend(),
                                   [](const PendingWrite& w) { return w.start; });
        if (dropped == m_pending.rend())
            dropped = m_pending.rbegin();
        VexoCore::Log::error(logName(), QString("The row write at the %1 is dropped: %2 writes wait for the "
                                                "database already")
                                            .arg(describe(*dropped))
                                            .arg(m_pendingLimit));
        // A reverse iterator's base() points one element behind the one it stands for. Stepping on
        // by one first makes base() point at the dropped entry itself, which is what erase()
        // needs.
        m_pending.erase(std::next(dropped).base());
    }
    // The front is tried and not the new entry, so each new report also serves as a retry for an
    // older write that still waits.
    writePending();
}

// Writes from the front until the queue is empty or a write fails, then saves the journal and sets
// the timer to match. Returns true when nothing waits any more.
bool ContextProducerSignalHandler::writePending()
{
    // In order: an end never overtakes its start.
    while (!m_pending.empty())
    {
        PendingWrite& write = m_pending.front();
        // Tells the row writers that an earlier attempt may have left some rows behind, so that
        // startRecording() looks before it inserts, and keeps the catch blocks from logging the
        // same exception at each retry.
        m_retrying = write.attempts > 0;
        // The row writers catch their own exceptions and return nothing, so this flag is the one
        // sign of a failure and has to be cleared before each write.
        m_writeFailed = false;
        if (write.detected)
            writeDetected(write.dto);
        else if (write.start)
        {
            // startRecording() stores the device list in the write at its first successful
            // look-up. That changes the journal entry even if the inserts then fail, and without a
            // new version the journal would not be saved again.
            const bool known = write.devicesKnown;
            startRecording(write);
            if (write.devicesKnown != known)
                ++m_pendingVersion; // the journal names the devices from now on
        }
        else
            endRecording(write.dto, write.type, write.ended);
        m_retrying = false;
        ++write.attempts;
        if (m_writeFailed)
        {
            // Warned about once per write. An entry from the journal arrives with attempts at 1
            // and stands at 2 here, so its renewed failure is not reported at this place.
            if (write.attempts == 1)
                VexoCore::Log::warn(logName(), QString("The row write at the %1 failed: it is kept and tried "
                                                       "again until the database takes it")
                                                   .arg(describe(write)));
            // Nothing behind a failed write is tried. An end that ran before its start would find
            // no rows, count as done and leave the queue, and the rows inserted later would stay
            // unfinished.
            break;
        }
        if (write.fromJournal)
            VexoCore::Log::info(logName(),
                                QString("The row write at the %1, kept in the journal of an earlier "
                                        "run, was written")
                                    .arg(describe(write)));
        else if (write.attempts > 1)
            VexoCore::Log::info(logName(), QString("The row write at the %1 was taken by the database at "
                                                   "attempt %2")
                                               .arg(describe(write))
                                               .arg(write.attempts));
        // Removed after the messages, because write refers to the front element and describe()
        // still reads it.
        m_pending.pop_front();
        ++m_pendingVersion;
    }
    // During the stop the journal is saved when the stop says.
    if (!m_stopping)
        saveJournal();
    // The timer runs just while something waits. It is not restarted when already active, so
    // frequent new reports cannot keep pushing its next tick away.
    if (m_retryTimer)
    {
        if (m_pending.empty())
            m_retryTimer->stop();
        else if (!m_retryTimer->isActive())
            m_retryTimer->start();
    }
    return m_pending.empty();
}

// Tries the queue once more and makes sure of the journal. The second call does nothing when
// writePending() has saved already; it counts when that save was refused or was left out during a
// stop.
void ContextProducerSignalHandler::keepWaitingWrites()
{
    writePending();
    saveJournal();
}

// Gives the database a last, limited time and leaves the rest to the journal. The queue is empty
// afterwards in either case.
void ContextProducerSignalHandler::writePendingBeforeStop()
{
    // Keeps writePending() from saving the journal at each of the short tries below; this method
    // then saves once before them and once after.
    m_stopping = true;
    // The journal holds every write that waits before the time goes to the
    // database; tries that the database takes change it once more.
    if (!writePending())
        saveJournal();
    QElapsedTimer waited;
    waited.start();
    // The limit is tested between tries, so one slow try can run past it. With 250 ms pauses and a
    // limit of 4000 ms there are at most 16 pauses.
    while (!writePending() && waited.elapsed() < StopRetryMs)
        QThread::msleep(StopRetryPauseMs);
    // Takes the writes that went through during the tries out of the journal, so that the next
    // start does not carry them out again.
    saveJournal();
    // Said as it is: the journal holds them only when its last save held.
    const bool journaled = m_journalVersion == m_pendingVersion;
    for (const PendingWrite& write : m_pending)
    {
        QString kept;
        if (journaled)
            kept = QString("it is kept in the journal '%1' for the next start").arg(m_journal.path());
        else if (write.detected)
            kept = QString("the journal '%1' could not keep it either: the recording's detected text is lost")
                       .arg(m_journal.path());
        else
            kept = QString("the journal '%1' could not keep it either: the next start %2 from its file")
                       .arg(m_journal.path(), write.start ? QString("gives the recording its rows")
                                                          : QString("finishes the recording"));
        VexoCore::Log::error(logName(), QString("The row write at the %1 could not be written before the "
                                                "stop: the database refused it until the end; %2")
                                            .arg(describe(write), kept));
    }
    m_pending.clear();
}

// True when the recording has a row for this device, final or not. startRecording() asks this on a
// retry, to add just the rows an earlier attempt did not reach.
bool ContextProducerSignalHandler::hasRow(const QString& archiveUuid, qlonglong device) const
{
    ServerController::ArchiveController archive(m_db.data());
    QSqlQuery query(m_db->sqlDb());
    archive.dao()->entriesList(
        &query, {"id"}, QJsonObject(), 1,
        andGroup({expression("archiveUuid", archiveUuid), expression("rstIDDevice", device)}), QString());
    return query.next();
}

// The filters build on each other: AnyEnabled asks for enabled devices of the producer,
// DetectingMotion adds motion detection, and DetectingObjects asks for motion and object detection
// together.
QList<ContextProducerSignalHandler::DeviceRow>
ContextProducerSignalHandler::producerDevices(const QString& key, DeviceFilter filter) const
{
    QJsonArray expressions{expression("ctxProducerKey", key), expression("enabled", true)};
    if (filter != AnyEnabled)
        expressions.append(expression("isDetectMotion", true));
    if (filter == DetectingObjects)
        expressions.append(expression("isDetectObjects", true));
    ServerController::DeviceController devices(m_db.data());
    QSqlQuery query(m_db->sqlDb());
    devices.dao()->entriesList(&query, {"id", "rstIdOwner", "deviceName"}, QJsonObject(), 0,
                               andGroup(expressions), QString());
    QList<DeviceRow> rows;
    while (query.next())
        rows.append(DeviceRow{query.value("id").toLongLong(), query.value("rstIdOwner").toLongLong(),
                              query.value("deviceName").toString()});
    return rows;
}

// Turns owner ids into the signs the multicasts take as receivers. Owners without a user entry are
// left out, so the result can be shorter than the input. The list is taken by value, so sorting it
// does not change the caller's order.
QList<QVariant> ContextProducerSignalHandler::ownerSigns(QList<qlonglong> owners) const
{
    std::sort(owners.begin(), owners.end());
    QList<QVariant> signs;
    ServerController::UserController users(m_db.data());
    for (qlonglong owner : owners)
        if (users.dao()->getByStrictID(owner))
            signs.append(users.model()->value("sign").toString());
    return signs;
}

// Writes a start at once, past the queue. The write lives only for this call, so a failure is
// logged and flagged but nothing is kept for a retry.
void ContextProducerSignalHandler::archiveStarted(SpDto dto, const quint8 type)
{
    PendingWrite write;
    write.dto = dto;
    write.type = type;
    write.start = true;
    startRecording(write);
}

// Gives the recording one archive row per device, tells the owners and, for event recordings, sets
// the devices' state to recording. It may run again after a failure at any step: existing archive
// rows are skipped and the state rows are updated in place. The early returns leave the failure
// flag unset, so such a write counts as done.
void ContextProducerSignalHandler::startRecording(PendingWrite& write)
{
    const SpDto dto = write.dto;
    const quint8 type = write.type;
    try
    {
        if (!dto)
            return;
        // Event recordings belong to the devices that detect motion, the
        // timelapse segments to every enabled device of the producer.
        if (!write.devicesKnown)
        {
            // Kept in the write and in its journal entry, so that a retry, even in a later run,
            // serves the devices chosen at the first look-up although their settings may have
            // changed since.
            write.devices = producerDevices(dto->value("ctxProducerKey").toString(),
                                            type == EventRecording ? DetectingMotion : AnyEnabled);
            // Set after the query has succeeded: if it throws, the list stays unknown and the next
            // attempt asks again. A known but empty list is a valid answer and ends the write
            // below.
            write.devicesKnown = true;
        }
        const QList<DeviceRow> devices = write.devices;
        if (devices.isEmpty())
            return;
        QList<qlonglong> owners;
        ServerController::ArchiveController archive(m_db.data());
        auto model = archive.model();
        for (const DeviceRow& device : devices)
        {
            addOwner(owners, device.owner);
            // One model serves the whole loop and the insert takes its values from it, so it goes
            // back to the defaults before each device's values are set.
            model->populateDefault();
            model->setValue("rstIDDevice", device.id);
            model->setValue("rstIdOwner", device.owner);
            model->setValue("deviceName", device.name);
            model->setValue("type", type);
            for (const char* member : {"archiveUuid", "dtStart", "xOffset", "filePath"})
                model->setValue(member, dto->value(member).toVariant());
            // Tried again after a failure: the rows written before it stay.
            if (!m_retrying || !hasRow(dto->value("archiveUuid").toString(), device.id))
                archive.dao()->insert();
        }
        // Reached when each device has its row; an exception in the loop skips the message. A
        // failure further down makes the retry send it once more.
        const QList<QVariant> receivers = ownerSigns(owners);
        archive.setUseThreadSendMode(false);
        archive.multicastSrInserted(receivers);

        // Timelapse segments end here: they get archive rows but do not touch the recording state,
        // which follows the event recordings.
        if (type != EventRecording)
            return;
        ServerController::DeviceRecStateController states(m_db.data());
        auto state = states.model();
        const QVariant dtStart = dto->value("dtStart").toVariant();
        for (const DeviceRow& device : devices)
        {
            // Device and owner are the key of the look-up that follows. When it finds the state
            // row, just the state and the start time are changed and the rest of the row stays.
            state->setValue("rstIDDevice", device.id);
            state->setValue("rstIdOwner", device.owner);
            if (states.dao()->getByUnique("rstIDDevice", {"rstIdOwner"}))
            {
                state->setValue("recState", "recording");
                state->setValue("dtRecStarted", dtStart);
                states.dao()->updateByID();
            }
            else
            {
                // The defaults go over the whole model, so the device and owner set for the
                // look-up are set again after them.
                state->populateDefault();
                state->setValue("rstIDDevice", device.id);
                state->setValue("rstIdOwner", device.owner);
                state->setValue("recState", "recording");
                state->setValue("dtRecStarted", dtStart);
                states.dao()->insert();
            }
        }
        states.setUseThreadSendMode(false);
        states.multicastSrUpdated(receivers);
    }
    CATCH_ROW_WRITE()
}

// Deletes the rows of a recording whose file is gone, and notes each in removed. That list
// outlives a failure: if row 11 is deleted and row 12 fails, the retry finds only row 12, yet the
// list then holds both and both devices are marked as recorded.
void ContextProducerSignalHandler::removeSegmentRows(const QString& archiveUuid, QList<EndedRow>& removed)
{
    ServerController::ArchiveController archive(m_db.data());
    QSqlQuery query(m_db->sqlDb());
    archive.dao()->entriesList(&query, {"id", "rstIdOwner", "rstIDDevice"}, QJsonObject(), 0,
                               andGroup({expression("archiveUuid", archiveUuid)}), QString());
    QList<EndedRow> rows;
    while (query.next())
        rows.append(EndedRow{query.value("id").toLongLong(), query.value("rstIdOwner").toLongLong(),
                             query.value("rstIDDevice").toLongLong()});
    // Ends the read before the same connection deletes from the table it was reading; the rows
    // needed are copied by then.
    query.finish();
    archive.setUseThreadSendMode(false);
    for (const EndedRow& row : rows)
    {
        archive.model()->setIdValue(row.id);
        archive.dao()->deleteByID();
        // Noted directly after the delete and before the owner is told, so that an exception in
        // the sending cannot lose a row that no query finds any more.
        removed.append(row);
        const QList<QVariant> receivers = ownerSigns({row.owner});
        archive.multicastSrRemoved(receivers, row.id);
    }
}

// Uses only the device and owner of each row, so it works for rows already deleted as well. A
// missing state row or a refused update is logged and passed over: it does not throw, so it does
// not make the whole end pending again.
void ContextProducerSignalHandler::markRecorded(const QList<EndedRow>& rows, const QList<QVariant>& receivers)
{
    ServerController::DeviceRecStateController states(m_db.data());
    auto state = states.model();
    for (const EndedRow& row : rows)
    {
        state->setValue("rstIDDevice", row.device);
        state->setValue("rstIdOwner", row.owner);
        if (states.dao()->getByUnique("rstIDDevice", {"rstIdOwner"}))
        {
            state->setValue("recState", "recorded");
            if (!states.dao()->updateByID())
                VexoCore::Log::warn(
                    logName(),
                    QString("%1, failed to deviceRecStateController.dao()->updateByID rstIDDevice: '%2', "
                            "rstIdOwner: '%3' ")
                        .arg(VEXO_LOCATION)
                        .arg(row.device)
                        .arg(row.owner));
        }
        else
            VexoCore::Log::warn(logName(), QString("%1, failed to get entry (DeviceRecStateController) by "
                                                   "rstIDDevice: '%2' and rstIdOwner: '%3'")
                                               .arg(VEXO_LOCATION)
                                               .arg(row.device)
                                               .arg(row.owner));
    }
    states.setUseThreadSendMode(false);
    states.multicastSrUpdated(receivers);
}

// Writes an end at once, past the queue, with an empty list of earlier rows. As in
// archiveStarted(), nothing is kept for another try.
void ContextProducerSignalHandler::archiveEnded(SpDto dto, const quint8 type)
{
    QList<EndedRow> endedBefore;
    endRecording(dto, type, endedBefore);
}

// Finishes or removes the recording's rows. endedBefore belongs to the queued write and grows over
// its attempts, so that the messages and device states at the end cover rows finished before a
// failure, which the query for unfinished rows no longer returns.
void ContextProducerSignalHandler::endRecording(SpDto dto, quint8 type, QList<EndedRow>& endedBefore)
{
    try
    {
        if (!dto)
            return;
        const QString archiveUuid = dto->value("archiveUuid").toString();
        if (dto->value("fileRemoved").toBool())
        {
            // No video reached the file and it is gone (logged by its writer):
            // its rows go, and an event recording has ended all the same.
            removeSegmentRows(archiveUuid, endedBefore);
        }
        else
        {
            QList<EndedRow> rows;
            ServerController::ArchiveController archive(m_db.data());
            {
                // The inner block ends the query before the rows it returned are updated on the
                // same connection. Asking for rows that are not final keeps a retry from finishing
                // a row twice and from requesting its uploads twice.
                QSqlQuery query(m_db->sqlDb());
                archive.dao()->entriesList(
                    &query, {"id", "rstIdOwner", "rstIDDevice"}, QJsonObject(), 0,
                    andGroup({expression("final", false), expression("archiveUuid", archiveUuid)}),
                    QString());
                while (query.next())
                    rows.append(EndedRow{query.value("id").toLongLong(),
                                         query.value("rstIdOwner").toLongLong(),
                                         query.value("rstIDDevice").toLongLong()});
            }
            const qint64 dtEnd = dto->value("dtEnd").toVariant().toLongLong();
            // A recording that ran across a step of the system clock is
            // dated anew by its writer: its start moves with the clock.
            const bool redated = dto->contains("dtStart");
            const qint64 movedStart = dto->value("dtStart").toVariant().toLongLong();
            auto model = archive.model();
            for (const EndedRow& row : rows)
            {
                // Loads the row into the model, from which the detected text and the stored start
                // are read below and by which the update finds its row.
                if (!archive.dao()->getByStrictID(row.id))
                {
                    VexoCore::Log::error(
                        logName(), QString("%1. Failed to archiveController.dao()->getByStrictIDid: '%2'")
                                       .arg(VEXO_LOCATION)
                                       .arg(row.id));
                    // A row that cannot be loaded is no reason to repeat the write: the others are
                    // finished, and this one is not counted among the ended rows.
                    continue;
                }
                const QString detected = model->value("detected").toString();
                const qint64 dtStart = redated ? movedStart : model->value("dtStart").toLongLong();
                // A start of 1000 and an end of 61000 give 60000; if the writer moved the start to
                // 5000, the result is 56000. An end before the start, as after a clock step, gives
                // 0 and not a negative length.
                const qint64 duration = std::max<qint64>(0, dtEnd - dtStart);
                // The model keeps a row's start as inserted; only its writer's
                // new date changes it, before the row is final.
                if (redated)
                    m_db->execUpdate(
                        "UPDATE archive SET dtStart = :dtStart, xOffset = :xOffset WHERE id = :id",
                        {{":dtStart", dtStart},
                         {":xOffset", dto->value("xOffset").toVariant()},
                         {":id", row.id}});
                // Written in one update, so that a row marked final also has its end and duration.
                archive.dao()->updateByParams("id",
                                              {{"final", true}, {"dtEnd", dtEnd}, {"duration", duration}});
                endedBefore.append(row);
                // Uploads are asked for after the row is final, and just for event recordings
                // whose text names a person, such as "car, person". That text comes from a
                // detection write, which stands ahead of the end in the queue if it was reported
                // first.
                if (type == EventRecording && detected.contains(QLatin1String("person")))
                {
                    emit youtubeUploadRequested(
                        VexoCore::DTO::makeShared(VexoCore::DTO{{"archiveId", row.id}}));
                    emit telegramUploadRequested(
                        VexoCore::DTO::makeShared(VexoCore::DTO{{"archiveId", row.id}}));
                }
            }
            // Told once the whole end is taken, about the rows of earlier attempts too.
            QList<qlonglong> owners;
            for (const EndedRow& row : endedBefore)
                addOwner(owners, row.owner);
            archive.setUseThreadSendMode(false);
            archive.multicastSrUpdated(ownerSigns(owners));
        }
        // The cameras of every row this end has finished or removed, also
        // on an earlier attempt that failed after it.
        if (type == EventRecording && !endedBefore.isEmpty())
        {
            QList<qlonglong> owners;
            for (const EndedRow& row : endedBefore)
                addOwner(owners, row.owner);
            markRecorded(endedBefore, ownerSigns(owners));
        }
    }
    CATCH_ROW_WRITE()
}

// Sends a detection to the owner of each device of the producer that detects objects. Nothing is
// stored, so there is nothing to retry. "objects" has to be an array with content or nothing is
// sent; other members are passed on as text.
void ContextProducerSignalHandler::sendDetection(SpDto dto, const QString& member, const QString& action)
{
    if (!dto)
        return;
    const QJsonValue value = dto->value(member);
    QJsonValue forwarded;
    if (member == QLatin1String("objects"))
    {
        if (!value.isArray() || value.toArray().isEmpty())
            return;
        forwarded = value;
    }
    else
        forwarded = value.toString();
    const QList<DeviceRow> devices =
        producerDevices(dto->value("ctxProducerKey").toString(), DetectingObjects);
    ServerController::UserController users(m_db.data());
    ServerController::DeviceController sender(m_db.data());
    // One message per device and not per owner, because each carries its deviceID: an owner with
    // two matching devices gets two. The sender takes the sign of the device's owner in each turn,
    // and a device whose owner has no user entry is passed over.
    for (const DeviceRow& device : devices)
    {
        if (!users.dao()->getByStrictID(device.owner))
            continue;
        sender.setSign(users.model()->value("sign").toString());
        sender.setUseThreadSendMode(false);
        sender.setResponseOk(VexoCore::DTO{{"deviceID", device.id}, {member, forwarded}});
        sender.sendResponse(action, ServerController::ControllerBase::BROADCAST_SR_NONE,
                            ServerController::ControllerBase::MULTICAST_SR_NONE, QList<QVariant>(), 0);
    }
}

// Caught here because an exception must not leave a slot that Qt's event loop has called. The
// failure flag stays untouched, as this message is not part of the queue.
void ContextProducerSignalHandler::onObjectsDetected(SpDto dto)
{
    try
    {
        sendDetection(dto, "objects", "srObjectsDetected");
    }
    VEXO_CATCH_ALL(logName())
}

void ContextProducerSignalHandler::onFaceDetected(SpDto dto)
{
    try
    {
        sendDetection(dto, "base64", "srFaceDetected");
    }
    VEXO_CATCH_ALL(logName())
}

// Plates travel in the same member as faces; the action name alone tells the receiver which of the
// two it is.
void ContextProducerSignalHandler::onLicplateDetected(SpDto dto)
{
    try
    {
        sendDetection(dto, "base64", "srLicplateDetected");
    }
    VEXO_CATCH_ALL(logName())
}

// Names the kinds counted at least three times; the counts themselves are not kept. QJsonObject
// runs through its keys in sorted order, so {"person": 3, "car": 2, "dog": 7} gives "dog, person",
// and the same kinds give the same text each time.
QString ContextProducerSignalHandler::detectedText(const QJsonObject& counts)
{
    QStringList names;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value().toVariant().toLongLong() > 2)
            names.append(it.key());
    return names.join(", ");
}

// A report without a uuid cannot be matched with a waiting one, and readJournalEntry() would
// refuse it, so it is written at once and not tried again after a failure.
void ContextProducerSignalHandler::onMapOfDetectedObjects(SpDto dto)
{
    // Queued behind the recording's start, so that it finds the rows.
    if (dto && !dto->value("archiveUuid").toString().isEmpty())
        addWrite(dto, EventRecording, false, true);
    else
        writeDetected(dto);
}

// Puts the text of the kinds seen into the unfinished event rows of the producer's devices. Null
// reports, empty counts and counts that are all too low return without setting the failure flag,
// so a queued write of that sort is done and leaves the queue.
void ContextProducerSignalHandler::writeDetected(SpDto dto)
{
    try
    {
        if (!dto)
            return;
        const QJsonObject counts = dto->value("objects").toObject();
        if (counts.isEmpty())
            return;
        const QString text = detectedText(counts);
        if (text.trimmed().isEmpty())
            return;
        const QList<DeviceRow> devices =
            producerDevices(dto->value("ctxProducerKey").toString(), DetectingObjects);
        const QString archiveUuid = dto->value("archiveUuid").toString();
        QList<qlonglong> owners;
        ServerController::ArchiveController archive(m_db.data());
        for (const DeviceRow& device : devices)
        {
            addOwner(owners, device.owner);
            // The device's row of the running event recording the report
            // is about (without its uuid: the device's running one): the
            // text describes what its motion event saw, not a timelapse
            // segment.
            QJsonArray expressions{expression("rstIDDevice", device.id), expression("final", false),
                                   expression("type", EventRecording)};
            if (!archiveUuid.isEmpty())
                expressions.append(expression("archiveUuid", archiveUuid));
            QSqlQuery query(m_db->sqlDb());
            archive.dao()->entriesList(&query, {"id"}, QJsonObject(), 1, andGroup(expressions), QString());
            if (!query.next())
                continue;
            const qlonglong id = query.value("id").toLongLong();
            query.finish();
            if (!archive.dao()->getByStrictID(id))
                continue;
            // Replaces the earlier text as a whole, so a retry gives the same result and a newer
            // report does not add to an older one.
            archive.dao()->updateByParams("id", {{"detected", text}});
        }
        archive.setUseThreadSendMode(false);
        archive.multicastSrUpdated(ownerSigns(owners));
    }
    CATCH_ROW_WRITE()
}
} // namespace Corvane

namespace Corvane
{
// The JSON form of one waiting write, read back by readJournalEntry(). The number of attempts is
// not stored, as the reader sets its own. The dto must not be null; saveJournal() tests that
// before the call.
QJsonObject ContextProducerSignalHandler::journalEntry(const PendingWrite& write)
{
    QJsonObject entry{{"dto", static_cast<const QJsonObject&>(*write.dto)},
                      {"type", int(write.type)},
                      {"start", write.start},
                      {"detected", write.detected}};
    // A missing "devices" member and an empty array differ: the first means the devices have not
    // been looked up yet, the second that the look-up found none. The reader keeps that
    // difference.
    if (write.devicesKnown)
    {
        QJsonArray devices;
        for (const DeviceRow& device : write.devices)
            devices.append(QJsonObject{{"id", device.id}, {"owner", device.owner}, {"name", device.name}});
        entry.insert("devices", devices);
    }
    return entry;
}

// Checks an entry before it changes write, so a false return leaves write as it was. An entry
// needs a recording's uuid and one of the three known types; without a uuid no row could be found
// for it.
bool ContextProducerSignalHandler::readJournalEntry(const QJsonObject& entry, PendingWrite* write)
{
    const QJsonObject dto = entry.value("dto").toObject();
    const int type = entry.value("type").toInt();
    if (dto.value("archiveUuid").toString().isEmpty() ||
        (type != TimelapseEventMode && type != EventRecording && type != TimelapseFullMode))
        return false;
    write->dto = VexoCore::DTO::makeShared(VexoCore::DTO(dto));
    // Narrowed after the test on the whole number: a 257 in the file would otherwise turn into 1
    // and might pass for a known type.
    write->type = quint8(type);
    write->start = entry.value("start").toBool();
    write->detected = entry.value("detected").toBool();
    write->fromJournal = true;
    // Written as a write tried before: a start the database took just before
    // the crash (its journal not yet rewritten) gets no second row.
    write->attempts = 1;
    if (entry.value("devices").isArray())
    {
        write->devicesKnown = true;
        for (const QJsonValue& value : entry.value("devices").toArray())
        {
            const QJsonObject device = value.toObject();
            write->devices.append(DeviceRow{asLong(device.value("id")), asLong(device.value("owner")),
                                            device.value("name").toString()});
        }
    }
    return true;
}

// Replaces the journal's content with the queue as it is now, if the queue has changed since the
// last successful save. An empty queue is saved too, which clears out writes the database has
// taken.
void ContextProducerSignalHandler::saveJournal()
{
    if (m_journalVersion == m_pendingVersion)
        return;
    QJsonArray entries;
    for (const PendingWrite& write : m_pending)
        if (write.dto)
            entries.append(journalEntry(write));
    QString error;
    if (m_journal.save(entries, &error))
    {
        // Set after a successful save alone. After a refused one the versions stay different, so
        // the next call tries again even if the queue has not changed.
        m_journalVersion = m_pendingVersion;
        if (m_journalSaveFailures > 0)
            VexoCore::Log::info(logName(), QString("The journal '%1' holds the waiting row writes again "
                                                   "(after %2 refused saves)")
                                               .arg(m_journal.path())
                                               .arg(m_journalSaveFailures));
        m_journalSaveFailures = 0;
        return;
    }
    // Tried again at the next change and at each retry; the writes stay in
    // memory. The same writes left out again are said once a minute.
    ++m_journalSaveFailures;
    // Logs the first refusal, a refusal for a changed queue, and a repeat after a minute. With an
    // unchanged queue tried every 2 seconds, about 30 refusals pass between two messages.
    if (m_journalSaveFailures == 1 || m_journalErrorVersion != m_pendingVersion ||
        m_journalErrorLogged.hasExpired(60000))
    {
        m_journalErrorVersion = m_pendingVersion;
        m_journalErrorLogged.start();
        // With an empty queue the database has taken everything and the file merely still holds
        // old entries, hence a warning; otherwise the waiting writes exist in memory alone, which
        // is an error.
        if (entries.isEmpty())
            VexoCore::Log::warn(logName(), QString("No row write waits for the database and none is lost, "
                                                   "but %1: it is tried again at the next change")
                                               .arg(error));
        else
            VexoCore::Log::error(logName(), QString("The row writes waiting for the database could not be "
                                                    "kept on the disk (%1 refused saves so far): %2")
                                                .arg(m_journalSaveFailures)
                                                .arg(error));
    }
}

// Puts the readable entries of an earlier run into the queue and returns their number. The 0 it
// returns can also mean that there were entries but none was readable; the version is raised in
// that case as well, so the next save rewrites the file.
int ContextProducerSignalHandler::loadJournal()
{
    QString error;
    const QJsonArray entries = m_journal.load(&error);
    // Kept aside, for the administrator to look at; what a save cut short
    // holds is read all the same.
    if (!error.isEmpty())
        VexoCore::Log::error(logName(),
                             QString("The row writes of an earlier run are not written: %1").arg(error));
    std::deque<PendingWrite> loaded;
    for (const QJsonValue& value : entries)
    {
        PendingWrite write;
        if (readJournalEntry(value.toObject(), &write))
            loaded.push_back(write);
    }
    if (entries.isEmpty())
        return 0;
    VexoCore::Log::info(logName(), QString("%1 row writes of an earlier run read from the journal '%2'")
                                       .arg(loaded.size())
                                       .arg(m_journal.path()));
    // Placed ahead of anything that waits already and in their saved order, since they are older:
    // an end must still come after its own start.
    m_pending.insert(m_pending.begin(), loaded.begin(), loaded.end());
    // Saved again as they are now (the journal's unreadable entries go).
    ++m_pendingVersion;
    return int(loaded.size());
}

// Writes the journal of an earlier run through the caller's connection, without starting a thread.
// The calls therefore run in the caller's thread, which has to be the one the connection belongs
// to. There is one pass and no timer; what is refused stays in the journal for the next
// loadJournal().
void ContextProducerSignalHandler::replayJournal(const VexoCore::SharedPointerEx<VexoCore::DBSimple>& db,
                                                 const QString& dbFolder)
{
    if (!RowWriteJournal(dbFolder).exists())
        return;
    ContextProducerSignalHandler replay(dbFolder);
    replay.m_db = db;
    if (replay.loadJournal() > 0 && !replay.writePending())
        VexoCore::Log::warn(replay.logName(),
                            QString("%1 row writes of the journal are refused by the database again: they "
                                    "stay in the journal '%2' and are tried again")
                                .arg(replay.m_pending.size())
                                .arg(replay.m_journal.path()));
    // Needed when no entry was readable, as writePending() and its save are then not reached, and
    // as a second chance when that save was refused. Otherwise the versions are equal and it does
    // nothing.
    replay.saveJournal();
    replay.m_db.reset();
}
} // namespace Corvane
