// The media server program started in temporary run folders: settings file,
// folders, start-up log order, single-instance check, failure and stop paths.
#include "ArchiveAudit.h"
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "StartupSteps.h"
#include "TestPgDatabase.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/Utils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int modeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

const QStringList kTables = {"userGroup",       "users",           "images",         "plugin",
                             "device",          "archive",         "deviceType",     "userSession",
                             "searchDevices",   "deviceRecState",  "devicePassword", "youtubeSettings",
                             "storageSettings", "telegramSettings"};

// Row count of every table, and a few seeded values, of a stopped server's
// SQLite database.
struct DbSnapshot
{
    QMap<QString, int> rows;
    QStringList tables;
    QStringList deviceTypes;
    QStringList users;
};

DbSnapshot snapshot(const QString& file)
{
    DbSnapshot shot;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        if (db.open())
        {
            shot.tables = db.tables();
            for (const QString& table : kTables)
            {
                QSqlQuery q(db);
                shot.rows[table] =
                    q.exec("SELECT COUNT(*) FROM " + table) && q.next() ? q.value(0).toInt() : -1;
            }
            QSqlQuery q(db);
            q.exec("SELECT code, name FROM deviceType WHERE id > 1 ORDER BY code");
            while (q.next())
                shot.deviceTypes << q.value(0).toString() + " " + q.value(1).toString();
            q.exec("SELECT sign FROM users WHERE id > 1 ORDER BY id");
            while (q.next())
                shot.users << q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return shot;
}

} // namespace

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void firstStartWritesDefaultsFoldersAndLog()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings({{"server/port", port}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());

        // Every key of the steps, with its default, except the port set
        // beforehand and the first-run flag that a complete start-up turns off.
        QVariantMap expected = startupSettings();
        expected["server/port"] = QString::number(port);
        expected["server/isFirstRun"] = "false";
        QStringList keys = run.settingKeys();
        keys.sort();
        QCOMPARE(keys, expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (it.value().isValid())
                QVERIFY2(run.setting(it.key()).toString() == it.value().toString(), qPrintable(it.key()));

        // The archive folder next to bin/, stored as a clean absolute path.
        const QString archive = QFileInfo(run.path("VideoArchive")).canonicalFilePath();
        const QString stored = run.setting("generalSettings/videoBasePath").toString();
        QCOMPARE(stored, QDir::cleanPath(stored));
        QCOMPARE(QFileInfo(stored).canonicalFilePath(), archive);
        QVERIFY(QFileInfo(archive).isDir());
        for (const char* folder : {"events", "tmlps", "tmlpsLong"})
            QVERIFY2(QFileInfo(archive + "/" + folder).isDir(), folder);

        // Secrets: etc/ and var/ owner-only, the settings file 0600.
        QCOMPARE(modeOf(run.path("etc")), 0700);
        QCOMPARE(modeOf(run.path("var")), 0700);
        QCOMPARE(modeOf(run.settingsPath()), 0600);
        QCOMPARE(modeOf(run.path("var/lib/vexoDMS/main.db")), 0600);

        // It listens on "server/port" and serves a client signed in as admin
        // with the hash of the empty password.
        QVERIFY(ServerRun::waitListening(port));
        {
            WireTestClient client;
            QVERIFY(client.connectTo(port));
            client.send(VexoCore::DTO{
                {"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", VexoCore::Utils::getPwdHash(QString())}});
            VexoCore::DTO answer;
            QVERIFY(client.waitForFn("auth_saAuth", &answer));
            QVERIFY(answer.value("RES").toBool());
            client.send(VexoCore::DTO{{"FN", "deviceType_trGetList"}, {"_receiver", "7"}});
            QVERIFY(client.waitForFn("deviceType_saGetList", &answer));
            QVERIFY(answer.value("RES").toBool());
            QCOMPARE(answer.value("_receiver").toString(), QString("7"));
            QVERIFY(answer.value("entries").toArray().size() >= 3);
            client.send(VexoCore::DTO{{"FN", "device_trGetList"}, {"_receiver", "8"}});
            QVERIFY(client.waitForFn("device_saGetList", &answer));
            QVERIFY(answer.value("RES").toBool());
        }

        QCOMPARE(run.stop(SIGTERM), 0);

        QString missing;
        QVERIFY2(containsInOrder(run.mainLogMessages(), startupLines(), &missing), qPrintable(missing));
        QVERIFY(run.mainLogMessages().contains("Stop requested: SIGTERM"));
        // The first steps log on the default console logger.
        QVERIFY2(containsInOrder(
                     run.standardOutput().split('\n').replaceInStrings(QRegularExpression("^.*\\] "), ""),
                     {"Bootstrapping Corvane ...",
                      "About to init settings. Settings path is '" +
                          QFileInfo(run.binPath("corvane")).canonicalPath() + "/../etc/corvane.conf" + "'",
                      "About to init 'main' log instance"},
                     &missing),
                 qPrintable(missing));
    }

    // Each start gives every user (row 1 aside) its Telegram and YouTube
    // settings rows, and clears the link states a stopped run left behind.
    void settingsRowsForEveryUserAndLinkStatesCleared()
    {
        ServerRun run;
        run.writeSettings({{"server/port", freeTcpPort()}});
        run.start();
        QVERIFY(run.waitStarted());
        QCOMPARE(run.stop(), 0);

        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
            auto owners = [&db](const QString& table)
            {
                QStringList found;
                QSqlQuery q(db);
                q.exec("SELECT u.sign FROM " + table +
                       " s JOIN users u ON u.id = s.rstIdOwner WHERE u.id > 1 "
                       "ORDER BY u.id");
                while (q.next())
                    found << q.value(0).toString();
                return found;
            };
            const QStringList users{"admin", "user1", "user2", "user3"};
            QCOMPARE(owners("telegramSettings"), users);
            QCOMPARE(owners("youtubeSettings"), users);

            // A run stopped while linking; user3's rows gone (as for a user
            // added while the server ran).
            QSqlQuery q(db);
            QVERIFY(q.exec("UPDATE telegramSettings SET isLinking = 1, isCodeChecking = 1, "
                           "isNeedToConfirmCode = 1, isLink = 1, status = 'link...' WHERE rstIdOwner = 3"));
            QVERIFY(q.exec("DELETE FROM telegramSettings WHERE rstIdOwner = 5"));
            QVERIFY(q.exec("DELETE FROM youtubeSettings WHERE rstIdOwner = 5"));
            db.close();

            run.writeSettings({{"server/isFirstRun", true}}); // so that waitStarted waits for this start
            run.start();
            QVERIFY(run.waitStarted());
            QCOMPARE(run.stop(), 0);

            QVERIFY(db.open());
            QCOMPARE(owners("telegramSettings"), users);
            QCOMPARE(owners("youtubeSettings"), users);
            QSqlQuery row(db);
            QVERIFY(row.exec("SELECT isLinking, isCodeChecking, isNeedToConfirmCode, isLink, status "
                             "FROM telegramSettings WHERE rstIdOwner = 3"));
            QVERIFY(row.next());
            QCOMPARE(row.value(0).toBool(), false);
            QCOMPARE(row.value(1).toBool(), false);
            QCOMPARE(row.value(2).toBool(), false);
            QCOMPARE(row.value(3).toBool(), true);
            QCOMPARE(row.value(4).toString(), QString("link..."));
        }
        QSqlDatabase::removeDatabase(name);
        QCOMPARE(run.mainLogMessages().filter("not available yet: YoutubeSettingsController").size(), 0);
        QCOMPARE(run.mainLogMessages().filter("not available yet: TelegramSettingsController").size(), 0);
    }

    void databaseTablesAndSystemRowsAddedOnce()
    {
        ServerRun run;
        run.writeSettings({{"server/port", freeTcpPort()}});
        run.start();
        QVERIFY(run.waitStarted());
        QCOMPARE(run.stop(), 0);
        const DbSnapshot first = snapshot(run.path("var/lib/vexoDMS/main.db"));
        for (const QString& table : kTables)
        {
            QVERIFY2(first.tables.contains(table), qPrintable(table));
            QVERIFY2(first.rows.value(table) >= 1, qPrintable(table)); // the system row
        }
        QVERIFY2(first.deviceTypes.contains("2 IP Camera") && first.deviceTypes.contains("3 USB Camera") &&
                     first.deviceTypes.contains("5 Screen"),
                 qPrintable(first.deviceTypes.join(", ")));
        QVERIFY2(first.users.contains("admin"), qPrintable(first.users.join(", ")));

        // A second start on the same database adds nothing, even when the
        // first-run flag is still set, as after a start-up that failed late
        // (the group table is checked twice per start as well).
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        QVERIFY(run.waitStarted());
        QCOMPARE(run.stop(), 0);
        const DbSnapshot second = snapshot(run.path("var/lib/vexoDMS/main.db"));
        QCOMPARE(second.rows, first.rows);
    }

    // Start-up makes one pipeline per enabled network source and type and
    // one per enabled video-file device, and stores each key in its rows:
    // devices of one file keep keys of their own; live-sender keys are
    // cleared; every enabled device's motion settings find its pipeline.
    void startBuildsThePipelinesOfTheDeviceRows()
    {
        ServerRun run;
        run.writeSettings({{"server/port", freeTcpPort()}});
        run.start();
        QVERIFY(run.waitStarted());
        QCOMPARE(run.stop(), 0);

        const QString name = QUuid::createUuid().toString();
        auto exec = [&name](const QString& sql)
        {
            QSqlQuery q(QSqlDatabase::database(name));
            if (!q.exec(sql))
                qWarning() << sql << q.lastError().text();
            return q;
        };
        auto keys = [&exec]
        {
            QMap<QString, QString> found;
            QSqlQuery q = exec("SELECT deviceName, ctxProducerKey FROM device WHERE id > 1");
            while (q.next())
                found[q.value(0).toString()] = q.value(1).toString();
            return found;
        };
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
            exec("INSERT INTO deviceType (code, name) VALUES (4, 'Video file')");
            // The two seeded cameras on one source, each with its own flag
            // and a live sender left from the run before.
            exec("UPDATE device SET source = 'rtsp://127.0.0.1:9/shared', rtpSenderConsumerKey = 'old', "
                 "deviceName = 'cam' || id, isDetectMotion = (id = 2), isDetectFace = (id = 3) "
                 "WHERE id IN (2, 3)");
            for (const char* device : {"file1", "file2", "fileOff"})
                exec(QString(
                         "INSERT INTO device (rstIdOwner, rstIdDeviceType, deviceName, uid, source, enabled) "
                         "SELECT 2, id, '%1', '%1-uid', '%2', %3 FROM deviceType WHERE code = 4")
                         .arg(device, run.path("clip.mp4"), QString(device) == "fileOff" ? "0" : "1"));
            exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE deviceName LIKE 'file%'");
            QCOMPARE(keys().size(), 5);
        }

        QMap<QString, QString> previous;
        for (int start = 0; start < 2; ++start)
        {
            run.writeSettings({{"server/isFirstRun", true}}); // so that waitStarted waits for this start
            run.start();
            QVERIFY(run.waitStarted());
            const int code = run.stop();
            VERIFY_TOLD(code == 0, run.standardError().right(3000));
            const QMap<QString, QString> stored = keys();
            QVERIFY(!stored["cam2"].isEmpty());
            QCOMPARE(stored["cam3"], stored["cam2"]);
            QVERIFY(!stored["file1"].isEmpty() && !stored["file2"].isEmpty());
            QVERIFY(stored["file1"] != stored["file2"] && stored["file1"] != stored["cam2"]);
            QVERIFY(stored["fileOff"].isEmpty());
            // Each start makes new pipelines.
            for (const QString& device : {"cam2", "file1", "file2"})
                QVERIFY(stored[device] != previous[device]);
            previous = stored;
            QSqlQuery senders = exec("SELECT count(*) FROM device WHERE rtpSenderConsumerKey IS NOT NULL");
            QVERIFY(senders.next());
            QCOMPARE(senders.value(0).toInt(), 0);
        }
        const QStringList log = run.mainLogMessages();
        QCOMPARE(log.filter("not available yet: DeviceController").size(), 0);
        QCOMPARE(log.filter("motion settings are not applied").size(), 0);
        QSqlDatabase::removeDatabase(name);
    }

    void stopSignals_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("logged");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "Stop requested: SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "Stop requested: SIGINT";
        // A hang-up ends the server in order as well, where its default
        // action would end it at once, its recordings unfinished and
        // without a line.
        QTest::newRow("SIGHUP") << int(SIGHUP) << "Stop requested: SIGHUP";
    }

    void stopSignals()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, logged);
        ServerRun run;
        run.writeSettings({{"server/port", freeTcpPort()}});
        run.start();
        QVERIFY(run.waitStarted());
        QElapsedTimer t;
        t.start();
        QCOMPARE(run.stop(signalNumber), 0);
        QVERIFY2(t.elapsed() < 30000, "the orderly stop is bounded");
        const QStringList log = run.mainLogMessages();
        QVERIFY2(log.contains(logged), qPrintable(log.mid(std::max(0, int(log.size()) - 20)).join('\n')));
        // The line before it names who sent the signal: this test.
        const QString sender =
            QString("%1 was sent by process %2 (%3)")
                .arg(QString(QTest::currentDataTag()))
                .arg(QCoreApplication::applicationPid())
                .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15));
        QCOMPARE(log.filter(" was sent by "), QStringList{sender});
        QCOMPARE(log.indexOf(sender) + 1, log.indexOf(logged));
    }

    void secondServerOnThePortIsRefused()
    {
        // Any program listening on the port counts as a running server.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        ServerRun run;
        run.writeSettings({{"server/port", other.serverPort()}});
        run.start();
        QCOMPARE(run.waitExit(), 1);

        const QString err = run.standardError();
        const QRegularExpression critical(
            R"(Failed to Bootstrap::init\(\)\. \S*Bootstrap\.cpp::.*Corvane::Bootstrap::checkServerRun.* line: \d+ Server already run)");
        QVERIFY2(critical.match(err).hasMatch(), qPrintable(err));

        // Nothing after the check but the failure, which the log file
        // holds too: the database is never touched.
        const QStringList log = run.mainLogMessages();
        QVERIFY(log.size() >= 2);
        QVERIFY2(critical.match(log.last()).hasMatch(), qPrintable(log.last()));
        QCOMPARE(log.at(log.size() - 2), QString("About to test server port"));
        QCOMPARE(log.count("About to test server port"), 1);
        QVERIFY(!QFile::exists(run.path("var/lib/vexoDMS/main.db")));
        QCOMPARE(run.setting("server/isFirstRun").toString(), QString("true"));
    }

    void secondStartWhileTheFirstRuns()
    {
        ServerRun first;
        const quint16 port = freeTcpPort();
        first.writeSettings({{"server/port", port}});
        first.start();
        QVERIFY(first.waitStarted());
        QVERIFY(ServerRun::waitListening(port));

        // The second copy of the program uses its own run folder and the same port.
        ServerRun second;
        second.writeSettings({{"server/port", port}});
        second.start();
        QCOMPARE(second.waitExit(), 1);
        VERIFY_TOLD(second.standardError().contains("Failed to Bootstrap::init(). ") &&
                        second.standardError().contains("Server already run"),
                    second.standardError());
        const QStringList secondLog = second.mainLogMessages();
        QVERIFY(secondLog.size() >= 2);
        QVERIFY2(secondLog.last().contains("Server already run"), qPrintable(secondLog.last()));
        QCOMPARE(secondLog.at(secondLog.size() - 2), QString("About to test server port"));
        QVERIFY(!QFile::exists(second.path("var/lib/vexoDMS/main.db")));

        // The first still serves, and SIGTERM ends it with 0.
        QVERIFY(ServerRun::waitListening(port, 5000));
        QCOMPARE(first.stop(SIGTERM), 0);
    }

    void portTakenWithoutListenerEndsTheServerAsAFailure()
    {
        // A socket bound to the port but not listening: the single-instance
        // check finds no server, and the TCP server cannot listen.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        socklen_t length = sizeof(address);
        QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const quint16 port = ntohs(address.sin_port);

        ServerRun run;
        run.writeSettings({{"server/port", port}});
        run.start();
        QCOMPARE(run.waitExit(), 1);
        ::close(fd);
        QCOMPARE(run.setting("server/isFirstRun").toString(), QString("false"));
        VERIFY_TOLD(run.standardOutput().contains("Failed to start server!"), run.standardOutput());
        const QStringList lines = run.mainLogLines();
        QVERIFY2(lines.contains(QString("E The server cannot listen on port %1: it stops").arg(port)),
                 qPrintable(lines.join('\n')));
        QVERIFY(run.mainLogMessages().contains("Tcp server inited successfully"));
    }

    void videoBasePath_data()
    {
        QTest::addColumn<QString>("stored");   // relative to the run folder; "" for none
        QTest::addColumn<QString>("expected"); // the setting after the start
        QTest::addColumn<QString>("inUse");    // the folder the pipelines record in
        QTest::addColumn<bool>("expectDefaultMade");
        QTest::newRow("absent") << QString() << "VideoArchive"
                                << "VideoArchive" << true;
        QTest::newRow("existing folder") << "archiveHere"
                                         << "archiveHere"
                                         << "archiveHere" << false;
        // A stored folder is never made (its drive may be away): the default
        // folder stands in.
        QTest::newRow("missing folder is not made") << "deep/new/archive"
                                                    << "deep/new/archive"
                                                    << "VideoArchive" << true;
        // The setting keeps the folder for the next start.
        QTest::newRow("uncreatable falls back") << "aFile/archive"
                                                << "aFile/archive"
                                                << "VideoArchive" << true;
    }

    void videoBasePath()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(QString, inUse);
        QFETCH(bool, expectDefaultMade);
        ServerRun run;
        QVariantMap values{{"server/port", freeTcpPort()}};
        if (!stored.isEmpty())
            values.insert("generalSettings/videoBasePath", run.path(stored));
        QDir(run.root()).mkpath("archiveHere");
        {
            QFile f(run.path("aFile"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        run.writeSettings(values);
        run.start();
        QVERIFY(run.waitStarted());
        if (stored.isEmpty())
            QCOMPARE(QFileInfo(run.setting("generalSettings/videoBasePath").toString()).canonicalFilePath(),
                     QFileInfo(run.path(expected)).canonicalFilePath());
        else
            QCOMPARE(run.setting("generalSettings/videoBasePath").toString(), run.path(expected));
        // The pipeline manager makes its folders in the one it records in.
        QVERIFY(QFileInfo(run.path(inUse + "/events")).isDir());
        QCOMPARE(QFileInfo(run.path("VideoArchive")).isDir(), expectDefaultMade);
        // A stored folder not in use was not made.
        if (inUse != expected)
            QVERIFY(!QFileInfo::exists(run.path(expected)));
        QCOMPARE(run.stop(), 0);
    }

    // A plain file in the archive folder's place at start: the run records
    // in the default folder and says so, the setting keeps the folder, and
    // the first start after the folder is back records there again.
    // A plain file in the archive folder's place at start: the default
    // folder stands in (the setting keeps the folder), a camera records
    // there; once the folder is back the server sees it within its looks
    // (every 10 s), says so once, and the next recording lands in it. The
    // recording made meanwhile stays where it is, listed with its file, and
    // rows and files of both folders agree, also over the next start.
    void unusableArchiveFolderIsUsedAgainOnceBack()
    {
        RtspTestServer camera;
        RtspTestServer::Options options = RtspTestServer::Options::small(25, false);
        options.kbps = 600;
        QVERIFY2(camera.start(options), qPrintable(camera.errorText()));
        ServerRun run;
        const QString folder = run.path("archiveHere");
        {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const quint16 port = freeTcpPort();
        run.writeSettings({{"server/port", port}, {"generalSettings/videoBasePath", folder}});
        run.process().setStandardOutputFile(QProcess::nullDevice());
        run.start();
        QVERIFY(run.waitStarted());
        QCOMPARE(run.setting("generalSettings/videoBasePath").toString(), folder);
        const QString fallback = QFileInfo(run.path("VideoArchive")).canonicalFilePath();
        QVERIFY(QFileInfo(fallback + "/events").isDir());
        const QString head = QString("E The archive folder '%1' is unusable (it is not a folder): "
                                     "recordings go to '")
                                 .arg(folder);
        // The log file may hold the line's start only until it is written whole.
        const QString tail = QString("the setting keeps '%1'").arg(folder);
        QTRY_VERIFY_WITH_TIMEOUT(!run.mainLogLines().filter(head).filter(tail).isEmpty(), 30000);
        const QStringList warnings = run.mainLogLines().filter(head);
        QCOMPARE(warnings.size(), 1);
        const QString named = warnings.first().mid(head.size()).section('\'', 0, 0);
        QVERIFY2(QFileInfo(named).canonicalFilePath() == fallback, qPrintable(warnings.first()));
        QVERIFY2(warnings.first().endsWith(QString("the setting keeps '%1'").arg(folder)),
                 qPrintable(warnings.first()));
        QCOMPARE(run.stop(), 0);

        // A camera that records its continuous timelapse, in the folder
        // that stands in.
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
            db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare("UPDATE device SET source = :s, enabled = 1, isDetectMotion = 0 WHERE id = 2"));
            q.bindValue(":s", camera.url());
            QVERIFY(q.exec());
            QVERIFY(q.exec("UPDATE device SET enabled = 0 WHERE id = 3"));
            QVERIFY(q.exec("UPDATE storageSettings SET isContinuouslyRecordTmlps = 1"));
        }
        const auto scalar = [&connection](const QString& sql)
        {
            QSqlQuery q(QSqlDatabase::database(connection));
            const QVariant value = q.exec(sql) && q.next() ? q.value(0) : QVariant();
            q.finish();
            return value;
        };
        // The running segment's file, once it holds some pictures.
        const auto recording = [&scalar](const QString& below)
        {
            const QString file =
                scalar("SELECT filePath FROM archive WHERE type = 3 AND final = 0 ORDER BY id DESC")
                    .toString();
            return file.startsWith(below + "/tmlpsLong/") && QFileInfo(file).size() > 2048 ? file : QString();
        };
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        QVERIFY(run.waitStarted());
        QString meanwhile;
        TRY_VERIFY_TOLD(!(meanwhile = recording(named)).isEmpty(), run.logTails(10), 90000);

        // The folder is back: seen at one of the next looks, said once.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        const QString back = QString("I The archive folder '%1' is usable again").arg(folder);
        TRY_VERIFY_TOLD(run.mainLogLines().filter(back).size() == 1, run.logTails(10), 60000);
        // The camera drops and returns: the next segment goes to the folder.
        camera.stop();
        QVERIFY2(camera.restart(), qPrintable(camera.errorText()));
        QString afterReturn;
        TRY_VERIFY_TOLD(!(afterReturn = recording(folder)).isEmpty(), run.logTails(10), 90000);
        // The segment recorded meanwhile ended, and is listed with its file.
        QCOMPARE(scalar(QString("SELECT final FROM archive WHERE filePath = '%1'").arg(meanwhile)).toBool(),
                 true);
        QVERIFY(QFileInfo(meanwhile).size() > 2048);
        {
            WireTestClient admin;
            QVERIFY(admin.signIn(port, "admin"));
            const DTO answer = admin.ask("archive_trGetList", DTO());
            QStringList listed;
            for (const QJsonValue& row : answer.value("entries").toArray())
                listed << row.toObject().value("filePath").toString();
            QVERIFY2(listed.contains(meanwhile) && listed.contains(afterReturn),
                     qPrintable(listed.join("\n")));
        }
        QCOMPARE(run.stop(), 0);
        QCOMPARE(run.mainLogLines().filter(back).size(), 1);
        for (const QString& base : {folder, fallback})
        {
            const QStringList problems =
                ArchiveAudit(base).problems(QSqlDatabase::database(connection), run.mainLogMessages());
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        }

        // The next start records in the folder and says nothing of it; the
        // folder that stood in keeps its recording, and it is no stray.
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        QVERIFY(run.waitStarted());
        QCOMPARE(run.setting("generalSettings/videoBasePath").toString(), folder);
        QVERIFY(QFileInfo(folder + "/events").isDir());
        QVERIFY(QFileInfo(folder + "/tmlpsLong").isDir());
        QCOMPARE(run.stop(), 0);
        // Said by the two starts without the folder only.
        QCOMPARE(run.mainLogLines().filter("is unusable").size(), 2);
        QVERIFY(QFileInfo(meanwhile).size() > 2048);
        QCOMPARE(run.mainLogMessages().filter("without a row").size(), 0);
        QCOMPARE(run.mainLogMessages().filter("Recording file missing").size(), 0);
        for (const QString& base : {folder, fallback})
        {
            const QStringList problems =
                ArchiveAudit(base).problems(QSqlDatabase::database(connection), run.mainLogMessages());
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        }
        QSqlDatabase::database(connection).close();
        QSqlDatabase::removeDatabase(connection);
    }

    void postgresDatabase()
    {
        if (!TestPgDatabase::available())
            QSKIP("PGHOST is not set: no PostgreSQL server for this test");
        TestPgDatabase pg;
        QVERIFY2(pg.isCreated(), qPrintable(pg.errorText()));
        {
            ServerRun run;
            run.writeSettings({{"server/port", freeTcpPort()},
                               {"db/drvname", "QPSQL"},
                               {"db/host", pg.host()},
                               {"db/port", pg.port()},
                               {"db/dbname", pg.name()},
                               {"db/username", pg.user()},
                               {"db/userpwd", pg.password()}});
            run.start();
            VERIFY_TOLD(run.waitStarted(), run.standardError());
            QVERIFY(!QFile::exists(run.path("var/lib/vexoDMS/main.db")));
            QCOMPARE(run.stop(), 0);
            QVERIFY(run.mainLogMessages().contains("DB successfully inited"));
        }
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
            db.setHostName(pg.host());
            db.setPort(pg.port());
            db.setDatabaseName(pg.name());
            db.setUserName(pg.user());
            db.setPassword(pg.password());
            QVERIFY(db.open());
            QStringList tables;
            for (const QString& table : db.tables())
                tables << table.toLower();
            for (const QString& table : kTables)
                QVERIFY2(tables.contains(table.toLower()), qPrintable(table));
            QSqlQuery q(db);
            QVERIFY(q.exec("SELECT COUNT(*) FROM users WHERE sign = 'admin'") && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }
        QSqlDatabase::removeDatabase(name);
    }

    void unreachableDatabaseWaitsAndSignalEndsIt()
    {
        ServerRun run;
        run.writeSettings({{"server/port", freeTcpPort()},
                           {"db/drvname", "QPSQL"},
                           {"db/host", "127.0.0.1"},
                           {"db/port", freeTcpPort()},
                           {"db/userpwd", "not-logged"}});
        run.start();
        // Start-up waits at the database step, retrying.
        QTRY_VERIFY_WITH_TIMEOUT(run.mainLogMessages().contains("About to init DB"), 30000);
        // It has failed and tried again.
        QTRY_VERIFY_WITH_TIMEOUT(run.mainLogMessages().filter("DB failed to open").size() >= 2, 60000);
        QVERIFY(run.process().state() == QProcess::Running);
        QVERIFY(!run.mainLogMessages().contains("DB successfully inited"));
        QCOMPARE(run.setting("server/isFirstRun").toString(), QString("true"));

        // A stop signal ends the waiting process at once.
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
        QVERIFY(run.process().waitForFinished(20000));
        QVERIFY(t.elapsed() < 20000);
        // The password never reaches the log.
        for (const QString& line : run.mainLogMessages())
            QVERIFY2(!line.contains("not-logged"), qPrintable(line));
    }

    void uncreatableDefaultArchiveEndsStartup()
    {
        ServerRun run;
        {
            QFile f(run.path("VideoArchive"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        run.writeSettings({{"server/port", freeTcpPort()}});
        run.start();
        QCOMPARE(run.waitExit(), 1);
        VERIFY_TOLD(run.standardError().contains("Failed to Bootstrap::init(). ") &&
                        run.standardError().contains("Failed to make path for video base dir"),
                    run.standardError());
        QCOMPARE(run.setting("server/isFirstRun").toString(), QString("true"));
        // Though it came before the log step, the failure reaches the log file.
        const QStringList log = run.mainLogLines();
        QVERIFY(!log.isEmpty());
        QVERIFY2(log.last().startsWith("C Failed to Bootstrap::init(). ") &&
                     log.last().contains("Failed to make path for video base dir"),
                 qPrintable(log.join("\n")));
    }

    // A server whose own file is gone by the time it starts (removed or
    // replaced meanwhile) cannot tell where its installation is: it ends with
    // 1 and writes nothing, neither in its run folder nor in the file
    // system's root, which "/.." would make of an unknown folder. Run as a
    // user without rights there, so that the fault, were it back, could not
    // change the machine.
    void ownFileGoneEndsStartupWithoutWriting()
    {
        ServerRun run;
        QVERIFY(run.valid());
        QFile::setPermissions(run.root(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(run.path("bin"), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(run.binPath("corvane"), QFileDevice::Permissions(0x7755));
        QStringList command{"env", "LD_PRELOAD=" REMOVE_OWN_FILE_LIBRARY,
                            "REMOVE_OWN_FILE_UNDER=" + run.root(), run.binPath("corvane")};
        if (::geteuid() == 0)
            command = QStringList{"runuser", "-u", "nobody", "--"} + command;
        QProcess& server = run.process();
        server.setProgram(command.takeFirst());
        server.setArguments(command);
        run.start();
        QCOMPARE(run.waitExit(), 1);
        VERIFY_TOLD(run.standardError().contains(
                        "Failed to Bootstrap::init(). The program cannot find its own folder"),
                    run.standardError());
        QVERIFY(!QFile::exists(run.binPath("corvane")));
        QCOMPARE(QDir(run.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"bin"});
    }
    // The archive folder's mark deleted by hand between two starts: the
    // error line says so (not that a drive is away), the default folder
    // stands in. A file without a row is named once, at the first start
    // that finds it; later starts count it.
    void deletedMarkAndFilesWithoutRowsAreToldOnce()
    {
        ServerRun run;
        const QString folder = run.path("archiveHere");
        QVERIFY(QDir().mkpath(folder));
        const quint16 port = freeTcpPort();
        run.writeSettings({{"server/port", port}, {"generalSettings/videoBasePath", folder}});
        run.process().setStandardOutputFile(QProcess::nullDevice());
        run.start();
        QVERIFY(run.waitStarted());
        QCOMPARE(run.stop(), 0);
        QVERIFY(QFile::exists(folder + "/.corvaneArchive"));
        QVERIFY(!run.setting("generalSettings/videoBasePathIdentity").toString().isEmpty());
        const QString orphan = folder + "/events/2026_12_12/{orphan}.flv";
        QVERIFY(QDir().mkpath(QFileInfo(orphan).absolutePath()));
        {
            QFile file(orphan);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("FLV") == 3);
        }
        const QString named = QString("Recording file without a row kept: '%1'").arg(orphan);
        const QString counted = "Recording files without a row kept, named at an earlier start: 1";
        for (int start = 1; start <= 2; ++start)
        {
            run.writeSettings({{"server/isFirstRun", true}});
            run.start();
            QVERIFY(run.waitStarted());
            QCOMPARE(run.stop(), 0);
            QCOMPARE(run.mainLogMessages().filter(named).size(), 1);
            QCOMPARE(run.mainLogMessages().filter(counted).size(), start - 1);
        }

        QVERIFY(QFile::remove(folder + "/.corvaneArchive"));
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        QVERIFY(run.waitStarted());
        QCOMPARE(run.stop(), 0);
        const QStringList lines =
            run.mainLogLines().filter(QString("E The archive folder '%1' is unusable").arg(folder));
        QCOMPARE(lines.size(), 1);
        VERIFY_TOLD(
            lines.first().contains("holds the archive's folders but not its mark '.corvaneArchive'") &&
                !lines.first().contains("drive is away"),
            lines.first());
        QVERIFY(!QFile::exists(folder + "/.corvaneArchive"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
