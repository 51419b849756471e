// The "app" and "storageSettings" controllers on a harness server over
// loopback, signed in as the administrator ("admin", user id 2) and as
// another user ("user1"): the video base folder's requests and their codes,
// the shutdown request reaching the program's orderly stop, the notices to
// the local client, and the storage settings row whose update switches the
// loggers and the full-timelapse recorder of a real camera pipeline.
#include "ServerHarness.h"
#include "TestMedia.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/ArchiveDrive.h"
#include "vexoRestreamer/producers/ArchiveFolderMark.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"
#include "vexoRestreamer/producers/TimelapseProducer.h"
#include "vexoServerController/controller/AppController.h"
#include "vexoServerController/controller/StorageSettingsController.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

using VexoCore::DTO;

#ifndef CORVANE_APP_STORAGE_DRIVER
#define CORVANE_APP_STORAGE_DRIVER "QSQLITE"
#endif

namespace
{
const QString BasePathKey = "generalSettings/videoBasePath";

VexoCore::SettingsSimple* settings()
{
    return SpSingleton<VexoCore::SettingsSimple>::instance();
}

VexoStreamer::ContextProducerManager* pipelines()
{
    return SpSingleton<VexoStreamer::ContextProducerManager>::handle().data();
}

// Whether a call queued to the object's thread has run: everything queued
// there before it has too.
bool queueCaughtUp(QObject* object)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        object, [done] { *done = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([done] { return done->load(); }, 30000);
}
} // namespace

class TestAppStorage : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<WireTestClient> admin;
    std::unique_ptr<WireTestClient> user1;
    // Another user whose sign reads "admin" once turned to lower case.
    std::unique_ptr<WireTestClient> impostor;
    QTemporaryDir scratch;
    QString startDir;

    DTO request(WireTestClient& client, const QString& fn, const DTO& params = DTO())
    {
        DTO message(params);
        message.insert("FN", fn);
        message.insert("_receiver", "9");
        client.clearReceived();
        client.send(message);
        const QString answerFn = QString(fn).replace("_tr", "_sa");
        DTO answer;
        [&] { QVERIFY2(client.waitForFn(answerFn, &answer), qPrintable(answerFn)); }();
        return answer;
    }

    QVariantMap storageRow()
    {
        QSqlQuery q = harness->db()->execSelect(
            "SELECT id, rstIdOwner, isContinuouslyRecordTmlps, isAutoDeleteOldFiles, deleteAfter, "
            "isCreateLogFiles FROM storageSettings ORDER BY id",
            {});
        // Columns by lower-case name; booleans as "true"/"false" on both servers.
        QVariantMap row;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
            {
                const QString name = q.record().fieldName(i).toLower();
                row.insert(name, name.startsWith("is") ? QString(q.value(i).toBool() ? "true" : "false")
                                                       : q.value(i).toString());
            }
        return row;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        startDir = QDir::currentPath();
        const QString driver = CORVANE_APP_STORAGE_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run is skipped");
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        admin = std::make_unique<WireTestClient>();
        user1 = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*admin, "admin"));
        QVERIFY(harness->signIn(*user1, "user1"));
        harness->db()->execUpdate("UPDATE users SET sign = 'ADMIN' WHERE sign = 'user2'", {});
        impostor = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*impostor, "ADMIN"));
    }
    void cleanupTestCase()
    {
        spdlog::set_level(spdlog::level::info);
        QDir::setCurrent(startDir);
        admin.reset();
        user1.reset();
        impostor.reset();
        harness.reset();
    }

    // ---- base folder of the video archive

    void setBaseVideoDir_data()
    {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code"); // 0: success
        QTest::newRow("admin, new absolute folder") << "admin"
                                                    << "absolute" << 0;
        QTest::newRow("admin, relative folder") << "admin"
                                                << "relative" << 0;
        QTest::newRow("admin, the folder in use") << "admin"
                                                  << "same" << 0;
        QTest::newRow("admin, no fullPath") << "admin"
                                            << "absent" << 4000;
        QTest::newRow("admin, empty fullPath") << "admin"
                                               << "empty" << 4001;
        QTest::newRow("admin, fullPath not a text") << "admin"
                                                    << "number" << 4001;
        QTest::newRow("admin, below a plain file") << "admin"
                                                   << "uncreatable" << 4001;
        QTest::newRow("admin, a sub-folder blocked by a file") << "admin"
                                                               << "blockedSub" << 4003;
        QTest::newRow("user1, new absolute folder") << "user1"
                                                    << "absolute" << 4002;
        QTest::newRow("user1, no fullPath") << "user1"
                                            << "absent" << 4002;
    }
    void setBaseVideoDir()
    {
        QFETCH(QString, sign);
        QFETCH(QString, kind);
        QFETCH(int, code);
        const QString tag =
            QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
        const QString root = scratch.filePath(tag);
        QVERIFY(QDir().mkpath(root));
        // Relative folders are taken from the server's current directory.
        QVERIFY(QDir::setCurrent(root));

        QString expectedPath;
        DTO params;
        if (kind == "absolute")
            params.insert("fullPath", expectedPath = root + "/new/archive");
        else if (kind == "relative")
        {
            params.insert("fullPath", "./rel//archive/");
            expectedPath = "rel/archive";
        }
        else if (kind == "same")
        {
            expectedPath = settings()->value(BasePathKey).toString();
            // A missing sub-folder of the folder in use is made again.
            QVERIFY(QDir(expectedPath + "/tmlpsLong").removeRecursively());
            params.insert("fullPath", expectedPath);
        }
        else if (kind == "empty")
            params.insert("fullPath", "");
        else if (kind == "number")
            params.insert("fullPath", 42);
        else if (kind == "uncreatable")
        {
            QFile plain(root + "/plain");
            QVERIFY(plain.open(QIODevice::WriteOnly));
            params.insert("fullPath", root + "/plain/archive");
        }
        else if (kind == "blockedSub")
        {
            QVERIFY(QDir().mkpath(root + "/blocked"));
            QFile plain(root + "/blocked/tmlps");
            QVERIFY(plain.open(QIODevice::WriteOnly));
            params.insert("fullPath", root + "/blocked");
        }

        const QString settingBefore = settings()->value(BasePathKey).toString();
        const QString pipelinesBefore = pipelines()->absBaseVideoPath();
        WireTestClient& client = sign == "admin" ? *admin : sign == "user1" ? *user1 : *impostor;
        const DTO answer = request(client, "app_trSetBaseVideoDir", params);

        if (code != 0)
        {
            QCOMPARE(answer.value("RES").toBool(), false);
            QCOMPARE(answer.value("ERRCODE").toInt(), code);
            QVERIFY(!answer.contains("path"));
            QCOMPARE(settings()->value(BasePathKey).toString(), settingBefore);
            // The manager would have been told before the answer left.
            QVERIFY(queueCaughtUp(pipelines()));
            QCOMPARE(pipelines()->absBaseVideoPath(), pipelinesBefore);
            if (kind == "absolute")
                QVERIFY(!QDir(root + "/new").exists());
            if (kind == "blockedSub")
            {
                // Made before the failure, and left.
                QVERIFY(QDir(root + "/blocked/events").exists());
                QVERIFY(!QDir(root + "/blocked/tmlpsLong").exists());
            }
            return;
        }
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QCOMPARE(answer.value("path").toString(), expectedPath);
        QCOMPARE(answer.value("FN").toString(), QString("app_saSetBaseVideoDir"));
        QCOMPARE(answer.value("_receiver").toString(), QString("9"));
        for (const char* sub : {"events", "tmlps", "tmlpsLong"})
            QVERIFY2(QDir(expectedPath + "/" + sub).exists(), sub);
        QCOMPARE(settings()->value(BasePathKey).toString(), expectedPath);
        // The pipeline manager is told of the new folder (its own thread).
        QTRY_COMPARE_WITH_TIMEOUT(pipelines()->absBaseVideoPath(), expectedPath, 10000);
    }

    void getBaseVideoDir()
    {
        const QString stored = settings()->value(BasePathKey).toString();
        // The administrator reads the path; a user only the folder's name.
        for (WireTestClient* client : {admin.get(), user1.get()})
        {
            const DTO answer = request(*client, "app_trGetBaseVideoDir");
            QVERIFY(answer.value("RES").toBool());
            QCOMPARE(answer.value("path").toString(),
                     client == admin.get() ? stored : QFileInfo(stored).fileName());
        }
        // Without the key the folder is null.
        settings()->remove(BasePathKey);
        const DTO answer = request(*user1, "app_trGetBaseVideoDir");
        settings()->setValue(BasePathKey, stored);
        QVERIFY(answer.value("RES").toBool());
        QVERIFY(answer.contains("path"));
        QVERIFY(answer.value("path").isNull());
    }

    void testP2PAccess()
    {
        for (WireTestClient* client : {admin.get(), user1.get()})
        {
            const DTO answer = request(*client, "app_trTestP2PAccess");
            QCOMPARE(answer.value("RES").toBool(), true);
            QVERIFY(!answer.contains("ERRCODE"));
            QStringList own = answer.keys();
            own.removeAll("requestParams");
            own.removeAll("_receiver");
            QCOMPARE(own, (QStringList{"FN", "RES"}));
        }
    }

    // ---- shutdown

    void shutdownOnlyByTheAdministrator()
    {
        const int before = harness->services().calls().size();
        const DTO refused = request(*user1, "app_trShutdownServer");
        QCOMPARE(refused.value("RES").toBool(), false);
        QCOMPARE(refused.value("ERRCODE").toInt(), 4002);
        QCOMPARE(harness->services().calls().size(), before);

        // The administrator's request reaches the orderly stop and gets no answer.
        admin->clearReceived();
        admin->send(DTO{{"FN", "app_trShutdownServer"}, {"_receiver", "9"}});
        QTRY_COMPARE_WITH_TIMEOUT(harness->services().calls().size(), before + 1, 10000);
        QCOMPARE(harness->services().calls().last(), QString("stopServer app_trShutdownServer from 'admin'"));
        QVERIFY(admin->quietUntilMarker());
        // The connection's thread was not held: it serves the next request.
        QVERIFY(request(*admin, "app_trTestP2PAccess").value("RES").toBool());
    }

    // ---- notices to the local client

    void noticesReachEveryAdminConnection_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("show") << "srShowClient";
        QTest::newRow("stop") << "srStopClient";
    }
    void noticesReachEveryAdminConnection()
    {
        QFETCH(QString, action);
        WireTestClient newest;
        QVERIFY(harness->signIn(newest, "admin"));
        admin->clearReceived();
        user1->clearReceived();

        // As the program sends it: from the main thread, to the sign "admin".
        ServerController::AppController app(harness->db());
        app.setSign("admin");
        app.setUseThreadSendMode(false);
        if (action == "srShowClient")
            app.srShowClient();
        else
            app.srStopClient();

        DTO notice;
        QVERIFY(newest.waitForFn("app_" + action, &notice));
        QCOMPARE(notice.value("RES").toBool(), true);
        // Every connection signed in as the administrator gets it; other users do not.
        QVERIFY(admin->waitForFn("app_" + action));
        QVERIFY(user1->quietUntilMarker());
        // The suite's admin connection is the newest again.
        admin = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*admin, "admin"));
    }

    // ---- storage settings

    void storageInfoIsTheAdministrators()
    {
        const DTO answer = request(*admin, "storageSettings_trInfo", DTO{{"values", QJsonObject{{"id", 1}}}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        const QJsonObject entry = answer.value("entry").toObject();
        QCOMPARE(entry.value("rstIdOwner").toInt(), 2);
        QCOMPARE(entry.value("deleteAfter").toInt(), storageRow().value("deleteafter").toInt());

        // The row holds the whole server's settings: another user reads the
        // same row (changing it stays the administrator's).
        const DTO read = request(*user1, "storageSettings_trInfo", DTO{{"values", QJsonObject{{"id", 1}}}});
        QVERIFY2(read.value("RES").toBool(), read.data().constData());
        QCOMPARE(read.value("entry").toObject(), entry);
    }

    void storageUpdateRefusals_data()
    {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QJsonObject>("values");
        const QJsonObject everything{{"isContinuouslyRecordTmlps", true},
                                     {"isCreateLogFiles", false},
                                     {"isAutoDeleteOldFiles", false},
                                     {"deleteAfter", 7}};
        QTest::newRow("user1, every field") << "user1" << everything;
        for (const auto& bad : QList<QPair<const char*, QJsonValue>>{{"zero", 0},
                                                                     {"negative", -3},
                                                                     {"fraction", 1.5},
                                                                     {"text", "30"},
                                                                     {"boolean", true},
                                                                     {"null", QJsonValue()},
                                                                     {"huge", 1e12}})
        {
            QJsonObject values = everything;
            values.insert("deleteAfter", bad.second);
            QTest::newRow(qPrintable(QString("admin, deleteAfter %1").arg(bad.first))) << "admin" << values;
        }
    }
    void storageUpdateRefusals()
    {
        QFETCH(QString, sign);
        QFETCH(QJsonObject, values);
        const QVariantMap rowBefore = storageRow();
        const QVariant loggingBefore = settings()->value("log/logging");
        spdlog::set_level(spdlog::level::info);
        QSignalSpy finished(pipelines(), &VexoStreamer::ContextProducerManager::timelapseFinished);

        const DTO answer =
            request(sign == "admin" ? *admin : *user1, "storageSettings_trUpdate", DTO{{"values", values}});
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        QCOMPARE(storageRow(), rowBefore);
        QCOMPARE(settings()->value("log/logging"), loggingBefore);
        QCOMPARE(spdlog::get("main")->level(), spdlog::level::info);
        QVERIFY(admin->quietUntilMarker()); // no "srUpdated"
        QCOMPARE(finished.count(), 0);
    }

    void storageUpdateStoresTheSettingsRow_data()
    {
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        QTest::newRow("deleteAfter 1") << QJsonObject{{"deleteAfter", 1}} << "deleteafter"
                                       << "1";
        QTest::newRow("deleteAfter 365, whole number as double")
            << QJsonObject{{"deleteAfter", 365.0}} << "deleteafter"
            << "365";
        QTest::newRow("auto delete off, another row id")
            << QJsonObject{{"id", 999}, {"isAutoDeleteOldFiles", false}} << "isautodeleteoldfiles"
            << "false";
        QTest::newRow("owner column ignored")
            << QJsonObject{{"rstIdOwner", 3}, {"isAutoDeleteOldFiles", true}} << "rstidowner"
            << "2";
    }
    void storageUpdateStoresTheSettingsRow()
    {
        QFETCH(QJsonObject, values);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        const QVariantMap before = storageRow();
        const auto levelBefore = spdlog::get("main")->level();
        const DTO answer = request(*admin, "storageSettings_trUpdate", DTO{{"values", values}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QVERIFY(admin->waitForFn("storageSettings_srUpdated"));
        QVERIFY(admin->catchUp());
        QVERIFY(user1->quietUntilMarker());
        const QVariantMap after = storageRow();
        QCOMPARE(after.value("id").toInt(), 1);
        QCOMPARE(after.value(column).toString(), stored);
        // Only what was sent changes at run time: logging stays as it was.
        QCOMPARE(after.value("iscreatelogfiles"), before.value("iscreatelogfiles"));
        QCOMPARE(spdlog::get("main")->level(), levelBefore);
    }

    void loggingSwitchReachesEveryLogger()
    {
        // A second logger besides "main", and one made after the switch.
        auto other = spdlog::create<spdlog::sinks::null_sink_mt>("appStorageOther");
        other->set_level(spdlog::level::debug);
        const DTO off = request(*admin, "storageSettings_trUpdate",
                                DTO{{"values", QJsonObject{{"isCreateLogFiles", false}}}});
        QVERIFY2(off.value("RES").toBool(), off.data().constData());
        QCOMPARE(spdlog::get("main")->level(), spdlog::level::off);
        QCOMPARE(other->level(), spdlog::level::off);
        auto later = spdlog::create<spdlog::sinks::null_sink_mt>("appStorageLater");
        QCOMPARE(later->level(), spdlog::level::off);
        QCOMPARE(settings()->value("log/logging").toBool(), false);
        QCOMPARE(
            QSettings(harness->app().settingsPath(), QSettings::IniFormat).value("log/logging").toString(),
            QString("false"));
        QCOMPARE(storageRow().value("iscreatelogfiles").toString(), QString("false"));

        const DTO on = request(*admin, "storageSettings_trUpdate",
                               DTO{{"values", QJsonObject{{"isCreateLogFiles", true}}}});
        QVERIFY2(on.value("RES").toBool(), on.data().constData());
        QCOMPARE(spdlog::get("main")->level(), spdlog::level::info);
        QCOMPARE(other->level(), spdlog::level::info);
        QCOMPARE(settings()->value("log/logging").toBool(), true);
        spdlog::drop("appStorageOther");
        spdlog::drop("appStorageLater");
    }

    void longTimelapseSwitchReachesRunningPipelines()
    {
        const QString clip = scratch.filePath("camera.mp4");
        QString error;
        QVERIFY2(PipelineTest::TestMedia::h264Clip(clip, 320, 240, 25, 60, false, &error), qPrintable(error));
        // The recorders make their files only in an archive folder that is
        // there: the folder in use may be a relative one the functions before
        // left, taken from a current directory they changed since.
        // It holds its mark with the identity expected of it, as the folder
        // the server took.
        const QString base = pipelines()->absBaseVideoPath();
        QVERIFY(QDir().mkpath(base));
        if (!VexoStreamer::ArchiveDrive::expected(base).isEmpty())
            VexoStreamer::ArchiveFolderMark::mark(base, VexoStreamer::ArchiveDrive::expected(base));
        QSignalSpy started(pipelines(), &VexoStreamer::ContextProducerManager::timelapseStarted);
        QSignalSpy finished(pipelines(), &VexoStreamer::ContextProducerManager::timelapseFinished);
        auto pipeline = pipelines()->createContextProducer(
            QJsonObject{{"source", clip},
                        {"deviceTypeCode", VexoStreamer::ReaderStreamProducer::VideoFile},
                        {"producersForRun", QJsonArray{}}});
        const QString key = QString::fromStdString(pipeline->key());
        // Only this pipeline's full-timelapse files count: start-up has made
        // pipelines of its own (the example cameras), and whether those get
        // a picture depends on what listens on this machine. A finish names
        // its file only, so it counts when its file started here.
        auto fullOnly = [&started, key](const QSignalSpy& spy)
        {
            QSet<QString> ours;
            for (const QList<QVariant>& args : started)
            {
                const SpDto dto = args.at(0).value<SpDto>();
                if (dto->value("ctxProducerKey").toString() == key)
                    ours << dto->value("archiveUuid").toString();
            }
            int n = 0;
            for (const QList<QVariant>& args : spy)
            {
                const SpDto dto = args.at(0).value<SpDto>();
                n += dto->value("type").toString() == "full" &&
                     ours.contains(dto->value("archiveUuid").toString());
            }
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(pipelines()->contains(key), 20000);
        // A new pipeline's full-timelapse recorder starts switched on.
        QTRY_COMPARE_WITH_TIMEOUT(fullOnly(started), 1, 20000);

        auto update = [&](bool on)
        {
            const DTO answer = request(*admin, "storageSettings_trUpdate",
                                       DTO{{"values", QJsonObject{{"isContinuouslyRecordTmlps", on}}}});
            QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
            QCOMPARE(storageRow().value("iscontinuouslyrecordtmlps").toString(),
                     QString(on ? "true" : "false"));
        };
        // The recorder takes its switches in its own thread, in order; a switch
        // that changes its state queues one more step there (the segment's
        // begin or end). Two calls queued behind them have run once that
        // step has too.
        auto recorderCaughtUp = [&pipeline]
        {
            const VexoCore::SharedPointerEx<VexoStreamer::TimelapseProducer> recorder =
                pipeline->fullTimelapseProducer();
            return queueCaughtUp(recorder.data()) && queueCaughtUp(recorder.data());
        };
        update(false);
        QTRY_COMPARE_WITH_TIMEOUT(fullOnly(finished), 1, 10000);
        // The same value again starts or finishes nothing.
        update(false);
        QVERIFY(recorderCaughtUp());
        QCOMPARE(fullOnly(finished), 1);
        QCOMPARE(fullOnly(started), 1);
        update(true);
        QTRY_COMPARE_WITH_TIMEOUT(fullOnly(started), 2, 10000);

        // Start-up applies the stored value to the pipelines it has made.
        auto applyStored = [&](bool on)
        {
            harness->db()->execUpdate("UPDATE storageSettings SET isContinuouslyRecordTmlps = :on",
                                      {{":on", on}});
            ServerController::StorageSettingsController(harness->db()).initLongTmlpsState();
        };
        applyStored(true);
        QVERIFY(recorderCaughtUp());
        QCOMPARE(fullOnly(started), 2);
        QCOMPARE(fullOnly(finished), 1);
        applyStored(false);
        QTRY_COMPARE_WITH_TIMEOUT(fullOnly(finished), 2, 10000);
        QCOMPARE(fullOnly(started), 2);

        emit pipelines()->eraseByProducerKeySignal(key);
        QTRY_VERIFY_WITH_TIMEOUT(!pipelines()->contains(key), 10000);
    }

    // Last: without the settings row, info and update answer their own codes.
    void withoutTheSettingsRow()
    {
        harness->db()->execUpdate("DELETE FROM storageSettings WHERE rstIdOwner = 2", {});
        const DTO info = request(*admin, "storageSettings_trInfo", DTO{{"values", QJsonObject{{"id", 1}}}});
        QCOMPARE(info.value("RES").toBool(), false);
        QCOMPARE(info.value("ERRCODE").toInt(), 4000);
        const auto levelBefore = spdlog::get("main")->level();
        const DTO update = request(*admin, "storageSettings_trUpdate",
                                   DTO{{"values", QJsonObject{{"isCreateLogFiles", false}}}});
        QCOMPARE(update.value("RES").toBool(), false);
        QCOMPARE(update.value("ERRCODE").toInt(), 14001);
        QCOMPARE(spdlog::get("main")->level(), levelBefore);
    }
};

QTEST_GUILESS_MAIN(TestAppStorage)
#include "tst_appStorage.moc"
