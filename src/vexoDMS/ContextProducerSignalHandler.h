#pragma once
// The recording handler of the media server: turns the pipeline manager's
// recording notifications into archive rows (event recordings type 2,
// timelapse segments type 1 "event" mode and 3 "full" mode) completed when
// they end, keeps the devices' recording states, tells the devices' owners
// that these tables changed, asks for the uploads of finished event
// recordings in which a person was seen, and turns the detection
// notifications into messages for the owners and the "detected" text of the
// running event rows.
// Thread: its own (a VexoThreadBase living in itself); every notification
// arrives by a queued connection and is handled there, one at a time, on the
// thread's own database connection. Owned by SpSingleton; start-up creates
// it and the orderly stop ends it after the pipelines, once it has handled
// every notification queued to it (ServerStop::drainAndJoin).
// A row write at a recording's start or end, or of an event recording's
// "detected" text, that the database refuses stays in memory, in order, and
// is tried again every 2 s until the database takes it, and once more at the
// stop before the thread ends (a bounded number are kept: the ends, oldest
// first, before the starts, before the texts). While writes wait they are
// also in a journal beside the database (RowWriteJournal), so that a crash
// loses none: start-up writes what it holds (replayJournal) before it
// finishes the recordings that never ended. Once the orderly stop has begun
// (beginStop) a write the database refuses is not saved to the journal at
// each notification: the stop saves it once the last ones have come
// (keepWaitingWrites) and the thread again at its end, before it tries the
// database once more, so that a slow disk cannot spend the stop's bound on
// saves the next notification replaces, and the journal is whole first.
// The stop's line for each write left says whether the journal holds it;
// one it could not keep (its disk full) is not lost with its recording: the
// next start gives a file without a row its rows from the file itself
// (ArchiveFilesCheck).
#include "RowWriteJournal.h"
#include "vexoCore/DTO.h"
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <atomic>
#include <deque>

class QTimer;

namespace Corvane
{
class ContextProducerSignalHandler : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    // Archive row types.
    static constexpr quint8 TimelapseEventMode = 1;
    static constexpr quint8 EventRecording = 2;
    static constexpr quint8 TimelapseFullMode = 3;

    // dbFolder: where the SQLite database lies (<root>/var/lib/vexoDMS).
    explicit ContextProducerSignalHandler(const QString& dbFolder);
    ~ContextProducerSignalHandler() override;

    // The recording notifications; run in the handler's thread.
    void onEventStarted(SpDto dto);
    void onEventFinished(SpDto dto);
    void onTimelapseStarted(SpDto dto);
    void onTimelapseFinished(SpDto dto);
    // Write the rows of a recording's start or end; a failure is logged
    // and leaves writeFailed() true until the next write.
    void archiveStarted(SpDto dto, const quint8 type);
    void archiveEnded(SpDto dto, const quint8 type);
    bool writeFailed() const { return m_writeFailed; }

    // The orderly stop has begun; any thread.
    void beginStop() { m_stopping = true; }
    // Tries the waiting writes once and saves what the database refused to
    // the journal; run in the handler's thread, queued by the stop behind
    // the last notifications of the recordings it ended.
    void keepWaitingWrites();

    // Row writes kept at most while the database refuses them; tests set a
    // smaller bound (in the handler's thread).
    static constexpr int DefaultPendingLimit = 4096;
    void setPendingLimit(int limit) { m_pendingLimit = limit; }

    // Start-up, before the recordings that never ended are finished from
    // their files: writes the row writes an earlier run kept in its journal
    // (it crashed while the database refused them), in order, on the given
    // connection, logging what it wrote; what the database refuses again
    // stays in the journal for the handler's thread. Main thread.
    static void replayJournal(const VexoCore::SharedPointerEx<VexoCore::DBSimple>& db,
                              const QString& dbFolder);

    // The detection notifications; run in the handler's thread.
    void onObjectsDetected(SpDto dto);
    void onFaceDetected(SpDto dto);
    void onLicplateDetected(SpDto dto);
    void onMapOfDetectedObjects(SpDto dto);

    // The "detected" text of a map from class name to count: the names
    // counted more than twice, in name order, joined by ", ".
    static QString detectedText(const QJsonObject& counts);

signals:
    // A finished event recording in which a person was seen: {"archiveId": id}.
    // Connected by start-up to the YouTube and the Telegram upload threads;
    // the YouTube request is emitted first.
    void youtubeUploadRequested(SpDto dto);
    void telegramUploadRequested(SpDto dto);

protected:
    void run() override;

private:
    // An archive row of a recording that ends: its owner and its device.
    struct EndedRow
    {
        qlonglong id = 0;
        qlonglong owner = 0;
        qlonglong device = 0;
    };
    struct DeviceRow
    {
        qlonglong id = 0;
        qlonglong owner = 0;
        QString name;
    };
    struct PendingWrite
    {
        SpDto dto;
        quint8 type = 0;
        bool start = false;
        // The "detected" text of a running event recording (not a start
        // or an end): a newer report of the same recording replaces it.
        bool detected = false;
        int attempts = 0;
        // The rows of an end that earlier attempts finished or deleted: their
        // devices' states are set on each attempt until one is taken.
        QList<EndedRow> ended;
        // A start's devices, read at its first attempt: a start tried again
        // (or read back from the journal at the next start, when the
        // producer key names other devices) writes the rows of the same
        // devices.
        QList<DeviceRow> devices;
        bool devicesKnown = false;
        // Read back from the journal of an earlier run.
        bool fromJournal = false;
    };
    // The journal's form of a write, and back; false for an entry that
    // names no recording.
    static QJsonObject journalEntry(const PendingWrite& write);
    static bool readJournalEntry(const QJsonObject& entry, PendingWrite* write);
    // Puts the waiting writes into the journal when they changed.
    void saveJournal();
    // Takes the journal's writes in front of those waiting; their number.
    int loadJournal();
    void startRecording(PendingWrite& write);
    // Queues the write behind those waiting and writes what it can.
    void addWrite(SpDto dto, quint8 type, bool start, bool detected = false);
    // Sets the "detected" text of the event recording's rows (by its uuid)
    // on the devices that detect objects; a failure is logged and leaves
    // writeFailed() true.
    void writeDetected(SpDto dto);
    // Writes the waiting writes in order up to the first the database
    // refuses; true when none is left.
    bool writePending();
    // At the stop: tries the waiting writes for a bounded time, then logs
    // each one left.
    void writePendingBeforeStop();
    static QString describe(const PendingWrite& write);
    // True when the recording already has its row for the device.
    bool hasRow(const QString& archiveUuid, qlonglong device) const;

    enum DeviceFilter
    {
        AnyEnabled,
        DetectingMotion,
        DetectingObjects // motion and objects
    };
    // The enabled devices served by the producer key (highest id first).
    QList<DeviceRow> producerDevices(const QString& key, DeviceFilter filter) const;
    // The signs of the owners (ascending ids) whose user row can be read.
    QList<QVariant> ownerSigns(QList<qlonglong> owners) const;
    void sendDetection(SpDto dto, const QString& member, const QString& action);
    // The end's writes, safe to run again after a failure part-way:
    // endedBefore holds the rows earlier attempts finished or deleted, and
    // gets the rows this one does; the recording states are set for all.
    void endRecording(SpDto dto, quint8 type, QList<EndedRow>& endedBefore);
    // Deletes the rows of a recording whose file its writer removed (no
    // video reached it), adding each one to removed as it goes.
    void removeSegmentRows(const QString& archiveUuid, QList<EndedRow>& removed);
    // Sets the recording state of each row's device and owner to
    // "recorded" and tells the owners (receivers).
    void markRecorded(const QList<EndedRow>& rows, const QList<QVariant>& receivers);

    QString m_dbFolder;
    VexoCore::SharedPointerEx<VexoCore::DBSimple> m_db;
    std::deque<PendingWrite> m_pending;
    RowWriteJournal m_journal;
    // Changes of m_pending, and the change the journal holds.
    quint64 m_pendingVersion = 0;
    quint64 m_journalVersion = 0;
    // Saves of the journal refused since the last one that held, and the
    // change and the time of the last refusal logged: a refusal is logged when
    // it leaves new writes out, else once a minute (a disk that stays full is
    // not logged at every retry).
    int m_journalSaveFailures = 0;
    quint64 m_journalErrorVersion = 0;
    QElapsedTimer m_journalErrorLogged;
    QTimer* m_retryTimer = nullptr;
    int m_pendingLimit = DefaultPendingLimit;
    bool m_retrying = false;
    bool m_writeFailed = false;
    std::atomic<bool> m_stopping{false};
};
} // namespace Corvane
