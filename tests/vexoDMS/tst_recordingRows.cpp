// The recording handler on a server brought up by start-up's own routines:
// the pipeline manager's recording and detection notifications become
// archive rows, recording states, pushes to the devices' owners, detection
// messages and upload requests. Notifications are emitted on the manager as
// its pipelines emit them; the handler's thread handles them in order, so a
// blocking call behind them tells when they are done.
#include "ServerHarness.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ContextProducerSignalHandler.h"
#include "vexoDMS/RowWriteJournal.h"
#include "vexoDMS/ServerStatics.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/DeviceModel.h"
#include "vexoRestreamer/ContextProducerManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <memory>
#include <sys/mount.h>
#include <utility>

#ifndef CORVANE_RECORDING_ROWS_DRIVER
#define CORVANE_RECORDING_ROWS_DRIVER "QSQLITE"
#endif

using Corvane::ContextProducerSignalHandler;
using VexoCore::DTO;
using VexoStreamer::ContextProducerManager;

namespace
{
constexpr int AdminId = 2;
constexpr int User1Id = 3;

SpDto payload(const DTO& dto)
{
    return DTO::makeShared(dto);
}

struct Upload
{
    QString service;
    qlonglong archiveId;
    int members;
};
} // namespace

class TestRecordingRows : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<WireTestClient> admin;
    std::unique_ptr<WireTestClient> user1;
    QList<Upload> uploads;

    ContextProducerManager* manager() { return SpSingleton<ContextProducerManager>::instance(); }
    ContextProducerSignalHandler* handler()
    {
        return SpSingleton<ContextProducerSignalHandler>::handle().data();
    }

    // Returns once the handler has handled everything emitted before.
    void settle()
    {
        QMetaObject::invokeMethod(
            handler(), []() {}, Qt::BlockingQueuedConnection);
    }

    qlonglong addDevice(const QString& key, int owner, bool enabled, bool motion, bool objects)
    {
        VexoCore::SharedPointerEx<VexoModel::ModelBase> model(new VexoModelDesktopMedia::DeviceModel);
        model->populateDefault();
        const QVariantMap values{{"deviceName", QString("cam %1").arg(key)},
                                 {"rstIdDeviceType", 2},
                                 {"rstIdOwner", owner},
                                 {"ctxProducerKey", key},
                                 {"enabled", enabled},
                                 {"isDetectMotion", motion},
                                 {"isDetectObjects", objects}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            model->setValue(it.key(), it.value());
        VexoModel::DAO(model, harness->db()).insert();
        return model->idValue().toLongLong();
    }

    // Archive rows of a recording, lowest id first.
    QList<QVariantMap> rows(const QString& archiveUuid)
    {
        QSqlQuery q = harness->db()->execSelect(
            "SELECT id, rstIDDevice, rstIdOwner, deviceName, type, archiveUuid, dtStart, dtEnd, duration, "
            "xOffset, "
            "filePath, final, detected FROM archive WHERE archiveUuid = :uuid ORDER BY id",
            {{":uuid", archiveUuid}});
        QList<QVariantMap> result;
        while (q.next())
        {
            QVariantMap row;
            for (const char* column :
                 {"id", "rstIDDevice", "rstIdOwner", "deviceName", "type", "archiveUuid", "dtStart", "dtEnd",
                  "duration", "xOffset", "filePath", "final", "detected"})
                row.insert(column, q.value(column));
            result << row;
        }
        return result;
    }

    // recState and dtRecStarted of a device's recording state; empty when none.
    QVariantList recState(qlonglong device)
    {
        QSqlQuery q = harness->db()->execSelect(
            "SELECT recState, dtRecStarted FROM deviceRecState WHERE rstIDDevice = :d", {{":d", device}});
        return q.next() ? QVariantList{q.value(0).toString(), q.value(1).toLongLong()} : QVariantList();
    }

    // The actions received by the client since the last call, up to a ping's
    // answer sent now (pushes handed over before the ping come first).
    QStringList receivedActions(WireTestClient& client)
    {
        client.send(DTO{{"FN", "userSession_trPing"}});
        [&] { QVERIFY(client.waitForFn("userSession_saPing")); }();
        QStringList actions;
        for (const DTO& message : client.messages())
        {
            const QString fn = message.value("FN").toString();
            if (fn != "userSession_saPing")
                actions << fn;
        }
        client.clearReceived();
        return actions;
    }

    QList<DTO> receivedMessages(WireTestClient& client, const QString& fn)
    {
        client.send(DTO{{"FN", "userSession_trPing"}});
        [&] { QVERIFY(client.waitForFn("userSession_saPing")); }();
        QList<DTO> found;
        for (const DTO& message : client.messages())
            if (message.value("FN").toString() == fn)
                found << message;
        client.clearReceived();
        return found;
    }

    void setPendingLimit(int limit)
    {
        QMetaObject::invokeMethod(
            handler(), [this, limit] { handler()->setPendingLimit(limit); }, Qt::BlockingQueuedConnection);
    }

    // While on, every insert and update of the archive table fails.
    void refuseArchiveWrites(bool on)
    {
        VexoCore::DBSimple* db = harness->db();
        if (db->drvName() == "QPSQL")
        {
            if (on)
            {
                db->exec("CREATE OR REPLACE FUNCTION refuse_archive() RETURNS trigger LANGUAGE plpgsql AS $$ "
                         "BEGIN RAISE EXCEPTION 'refused'; END $$");
                db->exec("CREATE TRIGGER refuse_archive BEFORE INSERT OR UPDATE ON archive FOR EACH ROW "
                         "EXECUTE FUNCTION refuse_archive()");
            }
            else
                db->exec("DROP TRIGGER refuse_archive ON archive");
            return;
        }
        for (const char* change : {"INSERT", "UPDATE"})
            db->exec(on ? QString("CREATE TRIGGER refuse_%1 BEFORE %1 ON archive BEGIN SELECT RAISE(ABORT, "
                                  "'refused'); END")
                              .arg(change)
                        : QString("DROP TRIGGER refuse_%1").arg(change));
    }

    // While on, the database refuses the table's updates of the rows the
    // condition (on NEW) holds for.
    void refuseUpdates(const QString& table, const QString& condition, bool on)
    {
        VexoCore::DBSimple* db = harness->db();
        const QString name = "refuse_update_" + table;
        if (db->drvName() == "QPSQL")
        {
            if (on)
            {
                db->exec("CREATE OR REPLACE FUNCTION refuse_write() RETURNS trigger LANGUAGE plpgsql AS $$ "
                         "BEGIN RAISE EXCEPTION 'refused'; END $$");
                db->exec(QString("CREATE TRIGGER %1 BEFORE UPDATE ON %2 FOR EACH ROW WHEN (%3) EXECUTE "
                                 "FUNCTION refuse_write()")
                             .arg(name, table, condition));
            }
            else
                db->exec(QString("DROP TRIGGER %1 ON %2").arg(name, table));
            return;
        }
        db->exec(on ? QString("CREATE TRIGGER %1 BEFORE UPDATE ON %2 FOR EACH ROW WHEN %3 BEGIN SELECT "
                              "RAISE(ABORT, 'refused'); END")
                          .arg(name, table, condition)
                    : QString("DROP TRIGGER %1").arg(name));
    }

    // The harness's video base folder: recordings lie in its archive folders.
    static QString& videoBase()
    {
        static QString base;
        return base;
    }

    static DTO started(const QString& key, const QString& uuid, qint64 dtStart,
                       const QString& folder = "events")
    {
        return DTO{{"ctxProducerKey", key},
                   {"archiveUuid", uuid},
                   {"dtStart", dtStart},
                   {"xOffset", 3600000},
                   {"filePath", QString("%1/%2/2026_12_12/%3.flv").arg(videoBase(), folder, uuid)}};
    }

    // A journal entry as the handler writes it.
    static QJsonObject journalEntry(const DTO& dto, int type, bool start)
    {
        return QJsonObject{{"dto", static_cast<const QJsonObject&>(dto)},
                           {"type", type},
                           {"start", start},
                           {"detected", false}};
    }

    // The journal of the recordings' starts and ends: an event, a continuous
    // (full-mode) timelapse segment and an event-mode one, each started and
    // ended, the uuids beginning with the prefix.
    static QJsonArray journalOf(const QString& key, const QString& prefix, qint64 t0)
    {
        QJsonArray entries;
        const QList<QPair<int, QString>> kinds{{ContextProducerSignalHandler::EventRecording, "events"},
                                               {ContextProducerSignalHandler::TimelapseFullMode, "tmlpsLong"},
                                               {ContextProducerSignalHandler::TimelapseEventMode, "tmlps"}};
        for (int i = 0; i < kinds.size(); ++i)
        {
            const QString uuid = QString("{%1-%2}").arg(prefix).arg(i);
            DTO start = started(key, uuid, t0 + i * 10000, kinds[i].second);
            if (kinds[i].first != ContextProducerSignalHandler::EventRecording)
                start.insert("type", kinds[i].first == ContextProducerSignalHandler::TimelapseFullMode
                                         ? "full"
                                         : "event");
            entries.append(journalEntry(start, kinds[i].first, true));
            entries.append(journalEntry(DTO{{"archiveUuid", uuid}, {"dtEnd", t0 + i * 10000 + 4000}},
                                        kinds[i].first, false));
        }
        return entries;
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_RECORDING_ROWS_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run of the recording rows is skipped");
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        videoBase() = harness->app().settings()->value("generalSettings/videoBasePath").toString();
        QVERIFY(!videoBase().isEmpty());
        QVERIFY(handler() != nullptr);
        settle(); // the handler's connections are in place
        auto record = [this](const QString& service)
        {
            return [this, service](SpDto dto) {
                uploads << Upload{service, dto->value("archiveId").toVariant().toLongLong(),
                                  int(dto->size())};
            };
        };
        // Recorded in the handler's thread, read after settle().
        connect(handler(), &ContextProducerSignalHandler::youtubeUploadRequested, handler(),
                record("youtube"), Qt::DirectConnection);
        connect(handler(), &ContextProducerSignalHandler::telegramUploadRequested, handler(),
                record("telegram"), Qt::DirectConnection);
        admin = std::make_unique<WireTestClient>();
        user1 = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*admin, "admin"));
        QVERIFY(harness->signIn(*user1, "user1"));
        admin->clearReceived();
        user1->clearReceived();
    }

    void cleanupTestCase()
    {
        admin.reset();
        user1.reset();
        harness.reset();
    }

    // Each case starts with nothing left over from the one before.
    void init()
    {
        settle();
        uploads.clear();
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // One event recording from start to end, with the classes its detector
    // counted in between.
    void eventRecordingRowStateDetectedTextAndUploads()
    {
        const qlonglong device = addDevice("{event}", AdminId, true, true, true);
        const qint64 dtStart = 1765540800000;
        emit manager()->eventStartedSignal(payload(started("{event}", "{e1}", dtStart)));
        settle();
        QList<QVariantMap> r = rows("{e1}");
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0]["rstIDDevice"].toLongLong(), device);
        QCOMPARE(r[0]["rstIdOwner"].toInt(), AdminId);
        QCOMPARE(r[0]["deviceName"].toString(), QString("cam {event}"));
        QCOMPARE(r[0]["type"].toInt(), 2);
        QCOMPARE(r[0]["dtStart"].toLongLong(), dtStart);
        QCOMPARE(r[0]["xOffset"].toLongLong(), qint64(3600000));
        QCOMPARE(r[0]["filePath"].toString(), videoBase() + "/events/2026_12_12/{e1}.flv");
        QCOMPARE(r[0]["final"].toBool(), false);
        QCOMPARE(r[0]["detected"].toString(), QString("Unidentified object"));
        QCOMPARE(recState(device), (QVariantList{"recording", dtStart}));
        QCOMPARE(receivedActions(*admin), (QStringList{"archive_srInserted", "deviceRecState_srUpdated"}));
        QCOMPARE(receivedActions(*user1), QStringList());

        emit manager()->mapOfDetectedObjectsSignal(payload(DTO{
            {"ctxProducerKey", "{event}"}, {"objects", QJsonObject{{"person", 5}, {"car", 3}, {"dog", 1}}}}));
        settle();
        QCOMPARE(rows("{e1}")[0]["detected"].toString(), QString("car, person"));
        QCOMPARE(receivedActions(*admin), QStringList{"archive_srUpdated"});

        emit manager()->eventFinishedSignal(
            payload(DTO{{"archiveUuid", "{e1}"}, {"dtEnd", dtStart + 61500}}));
        settle();
        r = rows("{e1}");
        QCOMPARE(r[0]["final"].toBool(), true);
        QCOMPARE(r[0]["dtEnd"].toLongLong(), dtStart + 61500);
        QCOMPARE(r[0]["duration"].toLongLong(), qint64(61500));
        QCOMPARE(recState(device), (QVariantList{"recorded", dtStart}));
        QCOMPARE(receivedActions(*admin), (QStringList{"archive_srUpdated", "deviceRecState_srUpdated"}));
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads[0].service, QString("youtube"));
        QCOMPARE(uploads[1].service, QString("telegram"));
        for (const Upload& upload : uploads)
        {
            QCOMPARE(upload.archiveId, r[0]["id"].toLongLong());
            QCOMPARE(upload.members, 1);
        }

        // A second end of the same recording finds no running row.
        emit manager()->eventFinishedSignal(
            payload(DTO{{"archiveUuid", "{e1}"}, {"dtEnd", dtStart + 99000}}));
        settle();
        QCOMPARE(rows("{e1}")[0]["dtEnd"].toLongLong(), dtStart + 61500);
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(receivedActions(*admin), QStringList());

        // The next event of the device updates its one recording state.
        emit manager()->eventStartedSignal(payload(started("{event}", "{e2}", dtStart + 100000)));
        settle();
        QCOMPARE(recState(device), (QVariantList{"recording", dtStart + 100000}));
        QSqlQuery count = harness->db()->execSelect(
            "SELECT COUNT(*) FROM deviceRecState WHERE rstIDDevice = :d", {{":d", device}});
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 1);
    }

    // Which devices of a producer get rows, by kind of recording: event
    // recordings only on enabled devices that detect motion, timelapse
    // segments on every enabled device; an unknown timelapse type nothing.
    void rowsByKindOfRecording_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("rowType");
        QTest::addColumn<QList<int>>("owners"); // owners of the devices given rows
        QTest::newRow("event") << "event"
                               << "" << 2 << QList<int>{AdminId};
        QTest::newRow("timelapse event mode") << "timelapse"
                                              << "event" << 1 << QList<int>{AdminId, User1Id};
        QTest::newRow("timelapse full mode") << "timelapse"
                                             << "full" << 3 << QList<int>{AdminId, User1Id};
        QTest::newRow("timelapse other type") << "timelapse"
                                              << "hourly" << 0 << QList<int>{};
    }
    void rowsByKindOfRecording()
    {
        QFETCH(QString, signal);
        QFETCH(QString, type);
        QFETCH(int, rowType);
        QFETCH(QList<int>, owners);
        const QString key = QString("{kinds-%1}").arg(QTest::currentDataTag());
        addDevice(key, AdminId, true, true, false);  // motion on
        addDevice(key, User1Id, true, false, false); // motion off
        addDevice(key, User1Id, false, true, true);  // disabled
        addDevice("{elsewhere}", AdminId, true, true, true);
        const QString uuid = QString("{%1}").arg(QTest::currentDataTag());
        DTO start = started(key, uuid, 1765540800000);
        if (signal == "event")
            emit manager()->eventStartedSignal(payload(start));
        else
        {
            start.insert("type", type);
            emit manager()->timelapseStarted(payload(start));
        }
        settle();
        QList<QVariantMap> r = rows(uuid);
        QList<int> rowOwners;
        for (const QVariantMap& row : r)
        {
            rowOwners << row["rstIdOwner"].toInt();
            QCOMPARE(row["type"].toInt(), rowType);
            QCOMPARE(row["filePath"].toString(), start.value("filePath").toString());
        }
        std::sort(rowOwners.begin(), rowOwners.end());
        QCOMPARE(rowOwners, owners);
        const bool adminRow = owners.contains(AdminId);
        const QStringList adminPushes =
            !adminRow ? QStringList()
                      : (signal == "event" ? QStringList{"archive_srInserted", "deviceRecState_srUpdated"}
                                           : QStringList{"archive_srInserted"});
        QCOMPARE(receivedActions(*admin), adminPushes);
        QCOMPARE(receivedActions(*user1),
                 owners.contains(User1Id) ? QStringList{"archive_srInserted"} : QStringList());

        // The end: an end time before the start stores duration 0; only the
        // event recording touches recording states.
        DTO end{{"archiveUuid", uuid}, {"dtEnd", qint64(1765540700000)}};
        if (signal == "event")
            emit manager()->eventFinishedSignal(payload(end));
        else
        {
            end.insert("type", type);
            emit manager()->timelapseFinished(payload(end));
        }
        settle();
        for (const QVariantMap& row : rows(uuid))
        {
            QCOMPARE(row["final"].toBool(), true);
            QCOMPARE(row["duration"].toLongLong(), qint64(0));
            if (signal != "event")
                QCOMPARE(recState(row["rstIDDevice"].toLongLong()), QVariantList());
        }
        receivedActions(*admin);
        receivedActions(*user1);
        QVERIFY(uploads.isEmpty());
    }

    // Uploads follow the "detected" text of finished event recordings only.
    void uploadsOnlyForEventRecordingsThatSawAPerson_data()
    {
        QTest::addColumn<bool>("timelapse");
        QTest::addColumn<QJsonObject>("counts");
        QTest::addColumn<QString>("detected");
        QTest::addColumn<int>("uploadPairs");
        QTest::newRow("no map: default text") << false << QJsonObject() << "Unidentified object" << 0;
        QTest::newRow("person counted 3 times") << false << QJsonObject{{"person", 3}} << "person" << 1;
        QTest::newRow("person counted 2 times")
            << false << QJsonObject{{"person", 2}, {"car", 7}} << "car" << 0;
        QTest::newRow("Person with a capital") << false << QJsonObject{{"Person", 9}} << "Person" << 0;
        QTest::newRow("all counts 2 or less")
            << false << QJsonObject{{"person", 2}, {"cat", 1}} << "Unidentified object" << 0;
        QTest::newRow("timelapse segment")
            << true << QJsonObject{{"person", 9}} << "Unidentified object" << 0;
    }
    void uploadsOnlyForEventRecordingsThatSawAPerson()
    {
        QFETCH(bool, timelapse);
        QFETCH(QJsonObject, counts);
        QFETCH(QString, detected);
        QFETCH(int, uploadPairs);
        const QString key = QString("{uploads-%1}").arg(QTest::currentDataTag());
        const QString uuid = QString("{u-%1}").arg(QTest::currentDataTag());
        addDevice(key, AdminId, true, true, true);
        DTO start = started(key, uuid, 1765540800000);
        if (timelapse)
        {
            start.insert("type", "full");
            emit manager()->timelapseStarted(payload(start));
        }
        else
            emit manager()->eventStartedSignal(payload(start));
        if (!counts.isEmpty())
            emit manager()->mapOfDetectedObjectsSignal(
                payload(DTO{{"ctxProducerKey", key}, {"objects", counts}}));
        DTO end{{"archiveUuid", uuid}, {"dtEnd", qint64(1765540810000)}};
        if (timelapse)
        {
            end.insert("type", "full");
            emit manager()->timelapseFinished(payload(end));
        }
        else
            emit manager()->eventFinishedSignal(payload(end));
        settle();
        QCOMPARE(rows(uuid)[0]["detected"].toString(), detected);
        QCOMPARE(uploads.size(), 2 * uploadPairs);
        receivedActions(*admin);
    }

    // Two devices that share one producer (each with its owner) get a row
    // each and their own detection messages; the classes counted annotate
    // the running event row, not a timelapse segment that began later.
    void sharedProducerDetectionsAndTheEventRow()
    {
        const QString key = "{shared}";
        const qlonglong adminDevice = addDevice(key, AdminId, true, true, true);
        const qlonglong userDevice = addDevice(key, User1Id, true, true, true);
        const qlonglong quietDevice = addDevice(key, User1Id, true, true, false); // objects off
        emit manager()->eventStartedSignal(payload(started(key, "{s-event}", 1765540800000)));
        DTO segment = started(key, "{s-full}", 1765540805000);
        segment.insert("type", "full");
        emit manager()->timelapseStarted(payload(segment));
        settle();
        QCOMPARE(rows("{s-event}").size(), 3);
        receivedActions(*admin);
        receivedActions(*user1);

        const QJsonArray objects{
            QJsonObject{{"objectName", "person"},
                        {"percent", 0.87},
                        {"coord", QJsonObject{{"x", 0.1}, {"y", 0.2}, {"width", 0.3}, {"height", 0.4}}}}};
        emit manager()->objectDetectedSignal(payload(DTO{{"ctxProducerKey", key}, {"objects", objects}}));
        emit manager()->objectDetectedSignal(
            payload(DTO{{"ctxProducerKey", key}, {"objects", QJsonArray()}}));
        settle();
        for (auto [client, device] :
             {std::make_pair(admin.get(), adminDevice), std::make_pair(user1.get(), userDevice)})
        {
            QList<DTO> messages = receivedMessages(*client, "device_srObjectsDetected");
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages[0].value("deviceID").toVariant().toLongLong(), device);
            QCOMPARE(messages[0].value("objects").toArray(), objects);
            QCOMPARE(messages[0].value("RES").toBool(), true);
            QCOMPARE(messages[0].value("requestParams").toObject(), QJsonObject());
            emit manager()->faceDetectedSignal(payload(DTO{{"ctxProducerKey", key}}));
            emit manager()->licplateDetectedSignal(
                payload(DTO{{"ctxProducerKey", key}, {"base64", "/9j/AA=="}}));
            settle();
            client->send(DTO{{"FN", "userSession_trPing"}});
            QVERIFY(client->waitForFn("userSession_saPing"));
            QList<DTO> faces, plates;
            for (const DTO& m : client->messages())
            {
                if (m.value("FN").toString() == "device_srFaceDetected")
                    faces << m;
                if (m.value("FN").toString() == "device_srLicplateDetected")
                    plates << m;
            }
            client->clearReceived();
            QCOMPARE(faces.size(), 1);
            QVERIFY(faces[0].contains("base64"));
            QCOMPARE(faces[0].value("base64").toString(), QString());
            QCOMPARE(plates.size(), 1);
            QCOMPARE(plates[0].value("base64").toString(), QString("/9j/AA=="));
            QCOMPARE(plates[0].value("deviceID").toVariant().toLongLong(), device);
        }

        emit manager()->mapOfDetectedObjectsSignal(
            payload(DTO{{"ctxProducerKey", key}, {"objects", QJsonObject{{"person", 4}}}}));
        settle();
        for (const QVariantMap& row : rows("{s-event}"))
        {
            const bool detects = row["rstIDDevice"].toLongLong() != quietDevice;
            QCOMPARE(row["detected"].toString(), QString(detects ? "person" : "Unidentified object"));
        }
        for (const QVariantMap& row : rows("{s-full}"))
            QCOMPARE(row["detected"].toString(), QString("Unidentified object"));

        emit manager()->eventFinishedSignal(
            payload(DTO{{"archiveUuid", "{s-event}"}, {"dtEnd", qint64(1765540830000)}}));
        settle();
        QCOMPARE(uploads.size(), 4); // one pair per row that saw a person
        for (int i = 0; i < uploads.size(); i += 2)
        {
            QCOMPARE(uploads[i].service, QString("youtube"));
            QCOMPARE(uploads[i + 1].service, QString("telegram"));
            QCOMPARE(uploads[i].archiveId, uploads[i + 1].archiveId);
        }
        QVERIFY(uploads[0].archiveId != uploads[2].archiveId);
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // A timelapse segment whose file was removed as too small loses its rows.
    void removedSegmentLosesItsRows()
    {
        const QString key = "{small}";
        addDevice(key, AdminId, true, false, false);
        addDevice(key, User1Id, true, true, false);
        for (const QString& uuid : {QString("{kept}"), QString("{removed}")})
        {
            DTO start = started(key, uuid, 1765540800000);
            start.insert("type", "event");
            emit manager()->timelapseStarted(payload(start));
        }
        emit manager()->timelapseFinished(payload(DTO{{"archiveUuid", "{kept}"},
                                                      {"dtEnd", qint64(1765540900000)},
                                                      {"type", "event"},
                                                      {"fileRemoved", false}}));
        emit manager()->timelapseFinished(payload(DTO{{"archiveUuid", "{removed}"},
                                                      {"dtEnd", qint64(1765540900000)},
                                                      {"type", "event"},
                                                      {"fileRemoved", true}}));
        settle();
        QCOMPARE(rows("{kept}").size(), 2);
        QCOMPARE(rows("{removed}").size(), 0);
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // A recording that ran across a step of the system clock ends with the
    // start its writer dates anew: the row takes it, and its duration is the
    // video's, not the step's.
    void endAfterAClockStepMovesTheStart()
    {
        const QString key = "{stepped}";
        addDevice(key, AdminId, true, true, false);
        const qint64 dayMs = 86400000;
        for (const QString& kind : {QString("event"), QString("full")})
        {
            const QString uuid = QString("{stepped-%1}").arg(kind);
            DTO start = started(key, uuid, 1765540800000);
            DTO end{{"archiveUuid", uuid},
                    {"dtStart", 1765540800000 - dayMs},
                    {"xOffset", 7200000},
                    {"dtEnd", 1765540890000 - dayMs}};
            if (kind == "event")
            {
                emit manager()->eventStartedSignal(payload(start));
                emit manager()->eventFinishedSignal(payload(end));
            }
            else
            {
                start.insert("type", kind);
                end.insert("type", kind);
                emit manager()->timelapseStarted(payload(start));
                emit manager()->timelapseFinished(payload(end));
            }
            settle();
            const QList<QVariantMap> r = rows(uuid);
            QCOMPARE(r.size(), 1);
            QCOMPARE(r.first()["final"].toBool(), true);
            QCOMPARE(r.first()["dtStart"].toLongLong(), 1765540800000 - dayMs);
            QCOMPARE(r.first()["xOffset"].toLongLong(), qint64(7200000));
            QCOMPARE(r.first()["dtEnd"].toLongLong(), 1765540890000 - dayMs);
            QCOMPARE(r.first()["duration"].toLongLong(), qint64(90000));
        }
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // An event recording whose file got no video: the file is gone, so its
    // row goes, and the camera no longer shows itself recording.
    void eventWithoutVideoLosesItsRowAndEndsTheRecordingState()
    {
        const qlonglong device = addDevice("{empty}", AdminId, true, true, true);
        const qint64 dtStart = 1765540800000;
        emit manager()->eventStartedSignal(payload(started("{empty}", "{e0}", dtStart)));
        settle();
        QCOMPARE(rows("{e0}").size(), 1);
        QCOMPARE(recState(device), (QVariantList{"recording", dtStart}));
        receivedActions(*admin);

        emit manager()->eventFinishedSignal(
            payload(DTO{{"archiveUuid", "{e0}"}, {"dtEnd", dtStart}, {"fileRemoved", true}}));
        settle();
        QCOMPARE(rows("{e0}").size(), 0);
        QCOMPARE(recState(device), (QVariantList{"recorded", dtStart}));
        QCOMPARE(receivedActions(*admin), (QStringList{"archive_srRemoved", "deviceRecState_srUpdated"}));
        QCOMPARE(receivedActions(*user1), QStringList());
        QCOMPARE(uploads.size(), 0);
    }

    // The end of an event recording that the database refuses part-way
    // (after some of its writes were taken) is tried again as a whole: every
    // camera of the recording shows itself "recorded" once it is taken, also
    // one whose row an earlier attempt finished or removed.
    void endTakenPartWaySetsEveryCamerasState_data()
    {
        QTest::addColumn<QString>("refusedTable");
        QTest::addColumn<bool>("secondOnly");
        QTest::addColumn<bool>("fileRemoved");
        QTest::newRow("states refused") << "deviceRecState" << false << false;
        QTest::newRow("second camera's row refused") << "archive" << true << false;
        QTest::newRow("file removed, states refused") << "deviceRecState" << false << true;
    }
    void endTakenPartWaySetsEveryCamerasState()
    {
        QFETCH(QString, refusedTable);
        QFETCH(bool, secondOnly);
        QFETCH(bool, fileRemoved);
        const QString key = QString("{part %1}").arg(QTest::currentDataTag());
        const QString uuid = QString("{p %1}").arg(QTest::currentDataTag());
        const qlonglong first = addDevice(key, AdminId, true, true, false);
        const qlonglong second = addDevice(key, User1Id, true, true, false);
        const qint64 dtStart = 1765540800000;
        emit manager()->eventStartedSignal(payload(started(key, uuid, dtStart)));
        settle();
        QCOMPARE(rows(uuid).size(), 2);
        QCOMPARE(recState(first).value(0).toString(), QString("recording"));
        QCOMPARE(recState(second).value(0).toString(), QString("recording"));

        const QString condition =
            secondOnly ? QString("NEW.rstIDDevice = %1").arg(second) : QString("NEW.recState = 'recorded'");
        refuseUpdates(refusedTable, condition, true);
        emit manager()->eventFinishedSignal(
            payload(DTO{{"archiveUuid", uuid}, {"dtEnd", dtStart + 4000}, {"fileRemoved", fileRemoved}}));
        settle();
        QVERIFY(recState(first).value(0).toString() == "recording" ||
                recState(second).value(0).toString() == "recording");

        refuseUpdates(refusedTable, condition, false);
        // Tried again every 2 s.
        QTRY_COMPARE_WITH_TIMEOUT(recState(first).value(0).toString(), QString("recorded"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(recState(second).value(0).toString(), QString("recorded"), 30000);
        const QList<QVariantMap> ended = rows(uuid);
        QCOMPARE(ended.size(), fileRemoved ? 0 : 2);
        for (const QVariantMap& row : ended)
        {
            QCOMPARE(row["final"].toBool(), true);
            QCOMPARE(row["duration"].toLongLong(), qint64(4000));
        }
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // What the detector saw goes to the recording the report is about, in
    // order behind its start, also while the database refuses writes: not
    // lost while the start waits, not written into the previous recording
    // whose end waits; the upload follows the text.
    void detectionTextFindsItsOwnRecording_data()
    {
        QTest::addColumn<bool>("previousEndWaits");
        QTest::newRow("its start waits") << false;
        QTest::newRow("the previous recording's end waits") << true;
    }
    void detectionTextFindsItsOwnRecording()
    {
        QFETCH(bool, previousEndWaits);
        const QString key = QString("{seen %1}").arg(previousEndWaits);
        addDevice(key, AdminId, true, true, true);
        const QString previous = QString("{before %1}").arg(previousEndWaits);
        const QString event = QString("{seen event %1}").arg(previousEndWaits);
        const qint64 t0 = 1765540800000;
        emit manager()->eventStartedSignal(payload(started(key, previous, t0)));
        settle();
        QCOMPARE(rows(previous).size(), 1);

        if (previousEndWaits)
            refuseUpdates("archive", "NEW.final", true);
        else
            refuseArchiveWrites(true);
        emit manager()->eventFinishedSignal(payload(DTO{{"archiveUuid", previous}, {"dtEnd", t0 + 1000}}));
        emit manager()->eventStartedSignal(payload(started(key, event, t0 + 2000)));
        emit manager()->mapOfDetectedObjectsSignal(payload(
            DTO{{"ctxProducerKey", key}, {"archiveUuid", event}, {"objects", QJsonObject{{"person", 9}}}}));
        emit manager()->eventFinishedSignal(payload(DTO{{"archiveUuid", event}, {"dtEnd", t0 + 6000}}));
        settle();
        if (previousEndWaits)
            refuseUpdates("archive", "NEW.final", false);
        else
            refuseArchiveWrites(false);

        // Tried again every 2 s.
        QTRY_VERIFY_WITH_TIMEOUT(!rows(event).isEmpty() && rows(event)[0]["final"].toBool(), 30000);
        settle();
        QCOMPARE(rows(previous)[0]["final"].toBool(), true);
        QCOMPARE(rows(previous)[0]["detected"].toString(), QString("Unidentified object"));
        QCOMPARE(rows(event)[0]["detected"].toString(), QString("person"));
        QCOMPARE(uploads.size(), 2);
        for (const Upload& upload : uploads)
            QCOMPARE(upload.archiveId, rows(event)[0]["id"].toLongLong());
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // Row writes the database refuses (a trigger refuses every write to the
    // archive table) are kept in order and written once it takes them again,
    // with the times of their notifications. Past the bound the newest start
    // is dropped: the ends, which finish rows that exist, are kept.
    void refusedWritesAreKeptInOrderAndWrittenLater()
    {
        const QString key = "{refused}";
        addDevice(key, AdminId, true, true, false);
        setPendingLimit(4);
        const qint64 t0 = 1765540800000;
        emit manager()->eventStartedSignal(payload(started(key, "{before}", t0)));
        settle();
        QCOMPARE(rows("{before}").size(), 1);

        refuseArchiveWrites(true);
        emit manager()->eventStartedSignal(payload(started(key, "{a}", t0 + 1000)));
        emit manager()->eventFinishedSignal(payload(DTO{{"archiveUuid", "{a}"}, {"dtEnd", t0 + 5000}}));
        emit manager()->eventFinishedSignal(payload(DTO{{"archiveUuid", "{before}"}, {"dtEnd", t0 + 6000}}));
        emit manager()->eventStartedSignal(payload(started(key, "{b}", t0 + 7000)));
        // The fifth write is one too many: the start of {b} goes.
        emit manager()->eventFinishedSignal(payload(DTO{{"archiveUuid", "{b}"}, {"dtEnd", t0 + 9000}}));
        settle();
        QCOMPARE(rows("{a}").size(), 0);
        QCOMPARE(rows("{before}")[0]["final"].toBool(), false);

        refuseArchiveWrites(false);
        // Tried again every 2 s.
        QTRY_VERIFY_WITH_TIMEOUT(!rows("{a}").isEmpty() && rows("{a}")[0]["final"].toBool(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rows("{before}")[0]["final"].toBool(), 30000);
        settle();
        QCOMPARE(rows("{a}").size(), 1);
        QCOMPARE(rows("{a}")[0]["dtStart"].toLongLong(), t0 + 1000);
        QCOMPARE(rows("{a}")[0]["duration"].toLongLong(), qint64(4000));
        QCOMPARE(rows("{before}")[0]["duration"].toLongLong(), qint64(6000));
        QCOMPARE(rows("{b}").size(), 0);
        setPendingLimit(ContextProducerSignalHandler::DefaultPendingLimit);
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // While writes wait for the database they are also in the journal
    // beside it (owner-only), which a later start writes from: the rows of
    // the devices the start found, nothing twice, and the journal is gone.
    void waitingWritesAreJournaledAndReplayed()
    {
        const QString key = "{journaled}";
        const qlonglong device = addDevice(key, AdminId, true, true, false);
        const QString journal = Corvane::Bootstrap::dbFolder() + "/rowWrites.journal";
        const qint64 t0 = 1765541800000;
        refuseArchiveWrites(true);
        emit manager()->eventStartedSignal(payload(started(key, "{j1}", t0)));
        emit manager()->eventFinishedSignal(payload(DTO{{"archiveUuid", "{j1}"}, {"dtEnd", t0 + 3000}}));
        emit manager()->eventStartedSignal(payload(started(key, "{j2}", t0 + 4000)));
        settle();
        QFile file(journal);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        file.close();
        QVERIFY2(saved.contains("{j1}") && saved.contains("{j2}"), saved.constData());
        QCOMPARE(QFile::permissions(journal) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        // The writes are taken; the journal goes with them.
        refuseArchiveWrites(false);
        QTRY_VERIFY_WITH_TIMEOUT(rows("{j2}").size() == 1 && !QFile::exists(journal), 30000);
        settle();

        // A crash with the journal on the disk: the next start writes it.
        // {j2}'s start was taken before the crash, {j1}'s rows were lost.
        harness->db()->execSelect("DELETE FROM archive WHERE archiveUuid = :u", {{":u", "{j1}"}});
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile copy(folder.path() + "/rowWrites.journal");
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(saved);
        copy.close();
        ContextProducerSignalHandler::replayJournal(Corvane::startupDB(), folder.path());
        QVERIFY(!QFile::exists(copy.fileName()));
        const QList<QVariantMap> first = rows("{j1}");
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0]["rstIDDevice"].toLongLong(), device);
        QCOMPARE(first[0]["final"].toBool(), true);
        QCOMPARE(first[0]["duration"].toLongLong(), qint64(3000));
        QCOMPARE(rows("{j2}").size(), 1);
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // The journal replaced by a folder while a write waits: once the write is
    // taken nothing waits, and the log says that none is lost, not that
    // waiting writes could not be kept; the next write saves as before.
    void journalReplacedByAFolderLosesNothing()
    {
        const QString key = "{journalFolder}";
        addDevice(key, AdminId, true, true, false);
        const QString journal = Corvane::Bootstrap::dbFolder() + "/rowWrites.journal";
        const qint64 t0 = 1765541900000;
        refuseArchiveWrites(true);
        emit manager()->eventStartedSignal(payload(started(key, "{jf1}", t0)));
        settle();
        QVERIFY(QFileInfo(journal).isFile());
        QVERIFY(QFile::remove(journal));
        QVERIFY(QDir().mkdir(journal));
        const auto removeFolder = qScopeGuard([&] { QDir().rmdir(journal); });
        harness->log().clear();
        refuseArchiveWrites(false);
        QTRY_VERIFY_WITH_TIMEOUT(rows("{jf1}").size() == 1, 30000);
        QVERIFY(harness->log().waitFor("none is lost", 30000));
        const QStringList said = harness->log().lines().filter("journal");
        QVERIFY2(
            said.filter("could not be kept").isEmpty() && said.size() == 1 &&
                said.first().startsWith("[W]") &&
                said.first().contains(QString("No row write waits for the database and none is lost, but "
                                              "the journal '%1' could not be removed (")
                                          .arg(journal)),
            qPrintable(said.join("\n")));
        QVERIFY(QFileInfo(journal).isDir());

        // The folder gone, writes wait in the journal again.
        QVERIFY(QDir().rmdir(journal));
        refuseArchiveWrites(true);
        emit manager()->eventFinishedSignal(payload(DTO{{"archiveUuid", "{jf1}"}, {"dtEnd", t0 + 2000}}));
        settle();
        QVERIFY(QFileInfo(journal).isFile());
        refuseArchiveWrites(false);
        QTRY_VERIFY_WITH_TIMEOUT(rows("{jf1}")[0]["final"].toBool() && !QFile::exists(journal), 30000);
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // A journal damaged after its save (cut short, bytes overwritten, garbage
    // after its end, the one-line form of earlier versions cut): the start
    // writes every entry whose line is whole, among them the continuous
    // (full-mode) timelapse segment's, and keeps the damaged file for the
    // administrator under a new name that the log gives. Damage comes from
    // a seeded generator: the same bytes every run.
    void damagedJournalGivesEveryWholeEntry_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<double>("at"); // where, as a share of the journal's length
        QTest::newRow("undamaged") << "none" << 1.0;
        QTest::newRow("cut to 97 %") << "cut" << 0.97;
        QTest::newRow("cut to 60 %") << "cut" << 0.60;
        QTest::newRow("random bytes at 40 %") << "random" << 0.40;
        QTest::newRow("random bytes at 75 %") << "random" << 0.75;
        QTest::newRow("garbage after the end") << "append" << 1.0;
        QTest::newRow("one-line journal cut to 70 %") << "one line" << 0.70;
    }
    void damagedJournalGivesEveryWholeEntry()
    {
        QFETCH(QString, damage);
        QFETCH(double, at);
        const QString key = "{damaged}";
        static bool deviceAdded = false;
        if (!std::exchange(deviceAdded, true))
            addDevice(key, AdminId, true, true, false);
        const QString prefix = QString("dmg%1").arg(QTest::currentDataTag()).remove(' ').remove('%');
        const QJsonArray entries = journalOf(key, prefix, 1765550000000);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        Corvane::RowWriteJournal journal(folder.path());
        QVERIFY(journal.save(entries));
        QFile file(journal.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        if (damage == "one line")
            text = QJsonDocument(entries).toJson(QJsonDocument::Compact);

        // Each entry's place in the text; the damaged span.
        QList<QPair<int, int>> spans;
        for (const QJsonValue& entry : entries)
        {
            const QByteArray compact = QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact);
            const int begin = text.indexOf(compact);
            QVERIFY(begin >= 0);
            spans.append({begin, begin + compact.size()});
        }
        QRandomGenerator random(4711);
        QByteArray noise(64, Qt::Uninitialized);
        for (char& byte : noise)
            byte = char(random.bounded(256));
        const int where = int(text.size() * at);
        QPair<int, int> damaged{text.size(), text.size()};
        if (damage == "cut" || damage == "one line")
        {
            text.truncate(where);
            damaged = {where, INT_MAX};
        }
        else if (damage == "random")
        {
            text.replace(where, noise.size(), noise);
            damaged = {where, where + int(noise.size())};
        }
        else if (damage == "append")
            text.append(noise);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), qint64(text.size()));
        file.close();

        harness->log().clear();
        ContextProducerSignalHandler::replayJournal(Corvane::startupDB(), folder.path());
        int whole = 0;
        for (int i = 0; i < entries.size(); ++i)
        {
            const QJsonObject entry = entries.at(i).toObject();
            const QString uuid = entry.value("dto").toObject().value("archiveUuid").toString();
            const bool kept = spans[i].second <= damaged.first || spans[i].first >= damaged.second;
            whole += kept ? 1 : 0;
            const QList<QVariantMap> found = rows(uuid);
            if (entry.value("start").toBool())
            {
                QVERIFY2(found.size() == (kept ? 1 : 0), qPrintable(uuid));
                if (kept)
                    QCOMPARE(found[0]["type"].toInt(), entry.value("type").toInt());
            }
            else if (!found.isEmpty())
                QVERIFY2(found[0]["final"].toBool() == kept, qPrintable(uuid));
        }
        QVERIFY(whole > 0);
        const QStringList aside = QDir(folder.path()).entryList({"rowWrites.journal.damaged-*"}, QDir::Files);
        if (damage == "none")
        {
            QVERIFY(aside.isEmpty());
            QCOMPARE(whole, entries.size());
        }
        else
        {
            // Kept as it was, under the name the log gives.
            QCOMPARE(aside.size(), 1);
            QFile kept(folder.filePath(aside.first()));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), text);
            VERIFY_TOLD(harness->log().count(
                            QString("it is kept for the administrator as '%1'").arg(kept.fileName())) == 1,
                        harness->log().lines().join("\n"));
        }
        // Every write was taken: no journal is left to write.
        QVERIFY(!QFile::exists(journal.path()));
    }

    // A journal entry whose file lies outside the archive folders (its text
    // changed by hand) never becomes a row; the log names it; the entries
    // beside it are written, also one of a folder that stood in for the
    // archive folder.
    void journalEntryOutsideTheArchiveIsLeftOut()
    {
        const QString key = "{outside}";
        addDevice(key, AdminId, true, true, false);
        DTO passwd = started(key, "{passwd}", 1765560000000);
        passwd.insert("filePath", "/etc/passwd");
        DTO dotted = started(key, "{dotted}", 1765560001000);
        dotted.insert("filePath", videoBase() + "/events/../../outside.flv");
        QTemporaryDir standIn;
        QVERIFY(standIn.isValid());
        DTO stoodIn = started(key, "{stoodIn}", 1765560003000);
        stoodIn.insert("filePath", standIn.path() + "/tmlpsLong/2025_12_12/{stoodIn}.flv");
        Corvane::RowWriteJournal::setArchiveBase({videoBase(), standIn.path()});
        const auto restore = qScopeGuard([] { Corvane::RowWriteJournal::setArchiveBase({videoBase()}); });
        const QJsonArray entries{journalEntry(passwd, ContextProducerSignalHandler::EventRecording, true),
                                 journalEntry(dotted, ContextProducerSignalHandler::EventRecording, true),
                                 journalEntry(started(key, "{inside}", 1765560002000),
                                              ContextProducerSignalHandler::EventRecording, true),
                                 journalEntry(stoodIn, ContextProducerSignalHandler::EventRecording, true)};
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(Corvane::RowWriteJournal(folder.path()).save(entries));
        const QByteArray passwdBefore = []
        {
            QFile f("/etc/passwd");
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        harness->log().clear();
        ContextProducerSignalHandler::replayJournal(Corvane::startupDB(), folder.path());
        QCOMPARE(rows("{passwd}").size(), 0);
        QCOMPARE(rows("{dotted}").size(), 0);
        QCOMPARE(rows("{inside}").size(), 1);
        QCOMPARE(rows("{stoodIn}").size(), 1);
        QCOMPARE(harness->log().count("left out: their files lie outside the archive folders"), 1);
        QCOMPARE(harness->log().count("'{passwd}' (file '/etc/passwd')"), 1);
        QCOMPARE(harness->log().count("'{dotted}'"), 1);
        QFile after("/etc/passwd");
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), passwdBefore);
        receivedActions(*admin);
        receivedActions(*user1);
    }

    // The journal's disk full (a small tmpfs): a save the disk refuses leaves
    // the last journal as it was, whole, and says which writes it does not
    // keep; after a crash the next start writes every write kept before the
    // disk filled.
    void fullDiskKeepsTheLastJournal()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (::mount("tmpfs", QFile::encodeName(folder.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k") != 0)
            QSKIP("A tmpfs cannot be mounted here (the test needs root)");
        struct Unmount
        {
            QString path;
            ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
        } unmount{folder.path()};
        const QString key = "{fulldisk}";
        addDevice(key, AdminId, true, true, false);
        Corvane::RowWriteJournal journal(folder.path());
        const QJsonArray before = journalOf(key, "full-before", 1765570000000);
        QVERIFY(journal.save(before));
        const QByteArray saved = [&]
        {
            QFile f(journal.path());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // The disk fills up: a file of the test's own takes what is left.
        {
            QFile filler(folder.filePath("filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size())
                ;
        }
        QJsonArray after = before;
        const QJsonArray later = journalOf(key, "full-later", 1765570100000);
        for (const QJsonValue& entry : later)
            after.append(entry);
        QString error;
        QVERIFY(!journal.save(after, &error));
        // What is not kept is named; what is kept stays as it was.
        QVERIFY2(error.contains("it holds the 6 row writes of its last save") &&
                     error.contains("the start of recording '{full-later-0}'") &&
                     error.contains("the end of recording '{full-later-2}'") &&
                     !error.contains("full-before"),
                 qPrintable(error));
        QFile kept(journal.path());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), saved);
        kept.close();
        QVERIFY(!QFile::exists(journal.path() + ".new"));

        // The crash; the next start writes what the journal kept.
        harness->log().clear();
        ContextProducerSignalHandler::replayJournal(Corvane::startupDB(), folder.path());
        for (const QJsonValue& entry : before)
        {
            const QString uuid = entry.toObject().value("dto").toObject().value("archiveUuid").toString();
            QVERIFY2(rows(uuid).size() == 1 && rows(uuid)[0]["final"].toBool(), qPrintable(uuid));
        }
        QCOMPARE(harness->log().count("damaged"), 0);
        receivedActions(*admin);
        receivedActions(*user1);
    }
};

QTEST_GUILESS_MAIN(TestRecordingRows)
#include "tst_recordingRows.moc"
