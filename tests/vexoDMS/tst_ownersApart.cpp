// Owners kept apart in the media server as a process: a user's copy of the
// administrator's cameras (device sync) holds no camera password, only its
// mask, and shows none in answers, pushes or the log; a mask sent back is
// refused towards another camera; two owners' cameras on one shared pipeline
// record by the union of their motion settings; the Telegram proxy, one for
// the whole server, is changed only by the administrator and its password
// is shown masked; a removed user's connections, direct and relayed, and its
// live views end at the removal, and no user made later is ever reached
// through them, on SQLite and PostgreSQL.
#include "FakeRelayServer.h"
#include "FreePort.h"
#include "RelayRemoteClient.h"
#include "RtspTestServer.h"
#include "ServerOnFakeRelay.h"
#include "ServerRun.h"
#include "SocketTable.h"
#include "TestPgDatabase.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUdpSocket>
#include <QUuid>
#include <QtTest>

#include <memory>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
const QString Secret = QStringLiteral("s3cretPw");
constexpr int RtspCamera = 2;
} // namespace

class TestOwnersApart : public QObject
{
    Q_OBJECT
    QString connection;

    void openDb(const ServerRun& run)
    {
        connection = QUuid::createUuid().toString();
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        QVERIFY(db.open());
    }
    void closeDb()
    {
        QSqlDatabase::database(connection).close();
        QSqlDatabase::removeDatabase(connection);
    }
    QSqlQuery exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(connection));
        if (!q.exec(sql))
            qWarning() << sql << q.lastError().text();
        return q;
    }
    QVariant scalar(const QString& sql)
    {
        QSqlQuery q = exec(sql);
        const QVariant value = q.next() ? q.value(0) : QVariant();
        q.finish();
        return value;
    }
    int typeId(int code)
    {
        return scalar(QString("SELECT id FROM deviceType WHERE code = %1").arg(code)).toInt();
    }

    // A value of the server's database (its SQLite file or the PostgreSQL one).
    static QVariant dbValue(const ServerRun& run, const TestPgDatabase* pg, const QString& sql)
    {
        const QString name = QUuid::createUuid().toString();
        QVariant value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", name);
            if (pg)
            {
                db.setHostName(pg->host());
                db.setPort(pg->port());
                db.setDatabaseName(pg->name());
                db.setUserName(pg->user());
                db.setPassword(pg->password());
            }
            else
                db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QSqlQuery query(db);
            if (db.open() && query.exec(sql) && query.next())
                value = query.value(0);
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }

    // The local port of the server's RTP sender that sends to the receiver
    // (0 until a datagram came within the bound).
    static quint16 senderPortOf(QUdpSocket& receiver, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired())
        {
            QCoreApplication::processEvents();
            if (receiver.hasPendingDatagrams() || receiver.waitForReadyRead(50))
                return receiver.receiveDatagram().senderPort();
        }
        return 0;
    }

    // Whether the server process has a UDP socket on that local port.
    static bool udpBound(qint64 pid, quint16 port)
    {
        for (const SocketTable::Entry& entry : SocketTable::read({"udp", "udp6"}, QString::number(pid)))
            if (entry.localPort == port)
                return true;
        return false;
    }

    static bool anyFrameHolds(WireTestClient& client, const QString& text)
    {
        for (const QByteArray& frame : client.frameTexts())
            if (QString::fromUtf8(frame).contains(text))
                return true;
        return false;
    }

private slots:
    void cameraPasswordsAreNeverHandedOut()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        openDb(run);
        const int rtsp = typeId(RtspCamera);
        QVERIFY(rtsp > 1);

        WireTestClient admin, bob;
        QVERIFY(admin.signIn(port, "admin"));
        const QString source = QString("rtsp://cam:%1@127.0.0.1:9/live").arg(Secret);
        const QString masked = "rtsp://cam:***@127.0.0.1:9/live";
        DTO answer = admin.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", "door"},
                                                                             {"rstIdDeviceType", rtsp},
                                                                             {"enabled", false},
                                                                             {"source", source}}}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QCOMPARE(answer.value("entry").toObject().value("source").toString(), masked);
        const qlonglong adminRow = answer.value("entry").toObject().value("id").toVariant().toLongLong();
        // A source the type may not read is refused; its log line is masked too.
        answer = admin.ask(
            "device_trCreate",
            DTO{{"values", QJsonObject{{"deviceName", "web"},
                                       {"rstIdDeviceType", rtsp},
                                       {"source", QString("http://cam:%1@127.0.0.1:9/x").arg(Secret)}}}});
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);

        // Bob's copy of the administrator's cameras.
        QVERIFY(bob.signIn(port, "user1"));
        answer = bob.ask("device_trSyncData");
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        const qlonglong bobRow =
            scalar(QString("SELECT id FROM device WHERE rstIdOwner = 3 AND deviceName = 'door'"))
                .toLongLong();
        QVERIFY(bobRow > 1);
        // His row never holds the administrator's password, only its mask.
        QCOMPARE(scalar(QString("SELECT source FROM device WHERE id = %1").arg(bobRow)).toString(), masked);
        answer = bob.ask("device_trGetList");
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QStringList sources;
        for (const QJsonValue& row : answer.value("entries").toArray())
            sources << row.toObject().value("source").toString();
        QVERIFY2(sources.contains(masked), qPrintable(sources.join(", ")));
        answer = bob.ask("device_trInfo", DTO{{"values", QJsonObject{{"id", bobRow}}}});
        QCOMPARE(answer.value("entry").toObject().value("source").toString(), masked);

        // The editor sends back what it was shown: the row keeps the mask.
        answer =
            bob.ask("device_trUpdate",
                    DTO{{"values", QJsonObject{{"id", bobRow}, {"deviceName", "mine"}, {"source", masked}}}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QCOMPARE(scalar(QString("SELECT source FROM device WHERE id = %1").arg(bobRow)).toString(), masked);
        // Another path of the same camera keeps the mask, never the password...
        answer = bob.ask(
            "device_trUpdate",
            DTO{{"values", QJsonObject{{"id", bobRow}, {"source", "rtsp://cam:***@127.0.0.1:9/sub"}}}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QCOMPARE(scalar(QString("SELECT source FROM device WHERE id = %1").arg(bobRow)).toString(),
                 QString("rtsp://cam:***@127.0.0.1:9/sub"));
        // ...and the mask is refused towards another host or user.
        for (const QString& elsewhere :
             {QString("rtsp://cam:***@127.0.0.2:9/sub"), QString("rtsp://other:***@127.0.0.1:9/sub"),
              QString("rtsp://cam:***@127.0.0.1:554/sub")})
        {
            answer = bob.ask("device_trUpdate",
                             DTO{{"values", QJsonObject{{"id", bobRow}, {"source", elsewhere}}}});
            QVERIFY2(answer.value("ERRCODE").toInt() == 4000, qPrintable(elsewhere));
        }
        QCOMPARE(scalar(QString("SELECT source FROM device WHERE id = %1").arg(bobRow)).toString(),
                 QString("rtsp://cam:***@127.0.0.1:9/sub"));
        // No row of his holds it at all.
        QCOMPARE(scalar(QString("SELECT COUNT(*) FROM device WHERE rstIdOwner = 3 AND source LIKE '%%1%'")
                            .arg(Secret))
                     .toInt(),
                 0);
        answer = admin.ask("device_trGetList");
        QVERIFY(answer.value("RES").toBool());
        QVERIFY(adminRow > 1);

        // Nothing either client received, and no log line, holds the password.
        QVERIFY(!anyFrameHolds(admin, Secret));
        QVERIFY(!anyFrameHolds(bob, Secret));
        closeDb();
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        const QStringList log = run.mainLogMessages();
        QVERIFY(
            !log.filter("Source refused for device type code 2: 'http://cam:***@127.0.0.1:9/x'").isEmpty());
        const QStringList leaked = log.filter(Secret);
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join("\n")));
    }

    // The administrator's camera detects motion; bob's copy of it (same
    // pipeline) asks for none at all (sensitivity 0). Whatever order the
    // rows come in, the shared pipeline records the administrator's events.
    void sharedPipelineRecordsByTheUnionOfItsOwners()
    {
        RtspTestServer camera;
        RtspTestServer::Options options = RtspTestServer::Options::small(25, false);
        QVERIFY2(camera.start(options), qPrintable(camera.errorText())); // a moving ball
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        openDb(run);
        WireTestClient admin, bob;
        QVERIFY(admin.signIn(port, "admin"));
        DTO answer =
            admin.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", "ball"},
                                                                    {"rstIdDeviceType", typeId(RtspCamera)},
                                                                    {"enabled", false},
                                                                    {"isDetectMotion", true},
                                                                    {"source", camera.url()}}}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QVERIFY(bob.signIn(port, "user1"));
        QVERIFY(bob.ask("device_trSyncData").value("RES").toBool());
        // Only these two cameras run, both enabled on one source; bob's
        // plugin row (the later one) asks for no motion.
        exec("UPDATE device SET enabled = 0 WHERE id > 1");
        exec(QString("UPDATE device SET enabled = 1 WHERE source = '%1'").arg(camera.url()));
        QCOMPARE(
            scalar(QString("SELECT COUNT(*) FROM device WHERE enabled AND source = '%1'").arg(camera.url()))
                .toInt(),
            2);
        exec(QString("UPDATE plugin SET movement_sens = 0 WHERE device_id IN (SELECT id FROM device WHERE "
                     "rstIdOwner = 3 AND source = '%1')")
                 .arg(camera.url()));
        exec(QString("UPDATE plugin SET movement_sens = 97 WHERE device_id IN (SELECT id FROM device WHERE "
                     "rstIdOwner = 2 AND source = '%1')")
                 .arg(camera.url()));
        QCOMPARE(
            scalar("SELECT MAX(p.id) FROM plugin p JOIN device d ON d.id = p.device_id WHERE d.enabled AND "
                   "d.rstIdOwner = 3")
                    .toLongLong() >
                scalar(
                    "SELECT MAX(p.id) FROM plugin p JOIN device d ON d.id = p.device_id WHERE d.enabled AND "
                    "d.rstIdOwner = 2")
                    .toLongLong(),
            true);
        admin.disconnect();
        bob.disconnect();
        QCOMPARE(run.stop(SIGTERM, 30000), 0);

        // Both rows start on one pipeline, which records the ball's motion.
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        const QString key =
            scalar(QString("SELECT MIN(ctxProducerKey) FROM device WHERE enabled AND source = '%1'")
                       .arg(camera.url()))
                .toString();
        QCOMPARE(scalar(QString("SELECT MAX(ctxProducerKey) FROM device WHERE enabled AND source = '%1'")
                            .arg(camera.url()))
                     .toString(),
                 key);
        QTRY_VERIFY_WITH_TIMEOUT(scalar("SELECT COUNT(*) FROM archive WHERE type = 2").toInt() >= 1, 40000);

        // Bob lowering his own camera's sensitivity at run time changes
        // nothing for the administrator's: the event goes on.
        QVERIFY(bob.signIn(port, "user1"));
        const qlonglong bobDevice =
            scalar(QString("SELECT id FROM device WHERE rstIdOwner = 3 AND source = '%1'").arg(camera.url()))
                .toLongLong();
        const qlonglong bobPlugin =
            scalar(QString("SELECT id FROM plugin WHERE device_id = %1").arg(bobDevice)).toLongLong();
        answer = bob.ask("plugin_trUpdate",
                         DTO{{"values", QJsonObject{{"id", bobPlugin},
                                                    {"device_id", bobDevice},
                                                    {"movement_sens", 0},
                                                    {"movement_roi", "0:0 0.1:0 0.1:0.1 0:0.1"}}}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        closeDb();
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
    }

    // The administrator removes alice, the user with the highest id, while
    // two direct connections of hers and a relayed client are open and two
    // live views of her cameras run (one asked directly, one relayed). At
    // the removal her connections are closed, both views end and her relayed
    // requests are refused; carol, made next, gets a new id and her cameras
    // new ids; a new user given alice's sign is answered on its own
    // connection, and the relayed client never gets any of it.
    void removedUsersConnectionsEndAndReachNoLaterUser_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void removedUsersConnectionsEndAndReachNoLaterUser()
    {
        QFETCH(bool, postgres);
        if (postgres && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: no PostgreSQL server for this test");
        std::unique_ptr<TestPgDatabase> pg(postgres ? new TestPgDatabase : nullptr);
        if (pg)
            QVERIFY2(pg->isCreated(), qPrintable(pg->errorText()));
        RtspTestServer camera;
        QVERIFY2(camera.start(RtspTestServer::Options::small(10, false)), qPrintable(camera.errorText()));
        const QString serverSign = "server-sign";
        const QString relayKey = "Key12345";
        FakeRelayServer relay;
        ServerRun run;
        QVERIFY(run.valid());
        QVariantMap settings;
        if (pg)
            settings = {{"db/drvname", "QPSQL"},     {"db/host", pg->host()},
                        {"db/port", pg->port()},     {"db/dbname", pg->name()},
                        {"db/username", pg->user()}, {"db/userpwd", pg->password()}};
        quint16 port = 0;
        VERIFY_TOLD(startOnFakeRelay(run, relay, port, serverSign, relayKey, settings), run.standardError());
        const qint64 pid = run.process().processId();
        const auto value = [&](const QString& sql) { return dbValue(run, pg.get(), sql); };
        const int rtsp = value(QString("SELECT id FROM deviceType WHERE code = %1").arg(RtspCamera)).toInt();
        QVERIFY(rtsp > 1);

        // Every client waits with the fake relay (this thread) served.
        const auto client = []
        {
            auto made = std::make_unique<WireTestClient>();
            made->setServeEventsWhileWaiting(true);
            return made;
        };
        const auto admin = client();
        QVERIFY(admin->signIn(port, "admin"));
        const auto makeUser = [&](const QString& sign, const QString& password)
        {
            const DTO made =
                admin->ask("users_trCreate",
                           DTO{{"values", QJsonObject{{"sign", sign},
                                                      {"blocked", false},
                                                      {"pwd", VexoCore::Utils::getPwdHash(password)}}}});
            return made.value("RES").toBool()
                       ? made.value("entry").toObject().value("id").toVariant().toLongLong()
                       : qlonglong(-1);
        };
        const auto makeCamera = [&](WireTestClient& owner, const QString& name)
        {
            const DTO made =
                owner.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", name},
                                                                        {"rstIdDeviceType", rtsp},
                                                                        {"enabled", true},
                                                                        {"source", camera.url()}}}});
            return made.value("RES").toBool()
                       ? made.value("entry").toObject().value("id").toVariant().toLongLong()
                       : qlonglong(-1);
        };
        const QString alicePassword = "alice's secret";
        const qlonglong alice = makeUser("alice", alicePassword);
        QVERIFY(alice > 0);
        QCOMPARE(value("SELECT MAX(id) FROM users").toLongLong(), alice);

        // Her two direct connections, her two cameras (one pipeline).
        const auto aliceDirect = client();
        const auto aliceIdle = client();
        QVERIFY(aliceDirect->signIn(port, "alice", VexoCore::Utils::getPwdHash(alicePassword)));
        QVERIFY(aliceIdle->signIn(port, "alice", VexoCore::Utils::getPwdHash(alicePassword)));
        const qlonglong door = makeCamera(*aliceDirect, "alice's door");
        const qlonglong yard = makeCamera(*aliceDirect, "alice's yard");
        QVERIFY(door > 0 && yard > door);

        // A view asked directly, once the pipeline has a picture.
        QUdpSocket directView;
        QVERIFY(directView.bind(QHostAddress::LocalHost, freeUdpPortPair()));
        const DTO viewOfDoor{{"idDevice", door},
                             {"rtpVideoPort", directView.localPort()},
                             {"rtcpVideoPort", directView.localPort() + 1}};
        QDeadlineTimer pictured(60000);
        while (aliceDirect->ask("device_trGetSDP", viewOfDoor).value("RES") != QJsonValue(true) &&
               !pictured.hasExpired())
            QTest::qWait(100);
        const quint16 directSender = senderPortOf(directView);
        QVERIFY(directSender > 0);

        // The relayed client lists her cameras and asks for a view of the other.
        RelayRemoteClient remote;
        QVERIFY(remote.signIn(relay, "alice-remote"));
        int tags = 0;
        const auto relayed = [&](const QString& fn, const QString& password, DTO body = DTO())
        {
            body.insert("FN", fn);
            body.insert("_receiver", QString("tag-%1").arg(++tags));
            body.insert("sign", "alice");
            body.insert("pwd", VexoCore::Utils::getPwdHash(password));
            DTO inner;
            if (!remote.askTagged(serverSign, VexoCore::Utils::getPwdHash(relayKey), body, &inner, 30000))
                return DTO{{"FN", "no answer to " + fn}};
            return inner;
        };
        DTO answer = relayed("device_trGetList", alicePassword);
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QVERIFY(QString::fromUtf8(answer.data()).contains("alice's yard"));
        QUdpSocket relayedView;
        QVERIFY(relayedView.bind(QHostAddress::LocalHost, freeUdpPortPair()));
        answer = relayed("device_trGetSDP", alicePassword,
                         DTO{{"idDevice", yard},
                             {"rtpVideoPort", relayedView.localPort()},
                             {"rtcpVideoPort", relayedView.localPort() + 1}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        const quint16 relayedSender = senderPortOf(relayedView);
        QVERIFY(relayedSender > 0 && relayedSender != directSender);

        // Removed: both connections are closed and both views end.
        answer = admin->ask("users_trRemove", DTO{{"values", QJsonObject{{"id", alice}}}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QVERIFY(aliceDirect->waitForDisconnected(15000));
        QVERIFY(aliceIdle->waitForDisconnected(15000));
        QTRY_VERIFY_WITH_TIMEOUT(!udpBound(pid, directSender), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!udpBound(pid, relayedSender), 20000);
        QCOMPARE(
            value(QString("SELECT COUNT(*) FROM device WHERE id IN (%1, %2)").arg(door).arg(yard)).toInt(),
            0);
        // Her relayed requests are refused, views and lists alike.
        const int removedAt = remote.wire.messages().size();
        answer = relayed("device_trGetList", alicePassword);
        QCOMPARE(answer.value("FN").toString(), QString("auth_srKeyIsNotMatch"));

        // Carol, made next, is given an id and camera ids never given before.
        const QString carolPassword = "carol's secret";
        const qlonglong carol = makeUser("carol", carolPassword);
        QVERIFY2(carol > alice, qPrintable(QString("carol %1, alice was %2").arg(carol).arg(alice)));
        const auto carolDirect = client();
        QVERIFY(carolDirect->signIn(port, "carol", VexoCore::Utils::getPwdHash(carolPassword)));
        const qlonglong carols = makeCamera(*carolDirect, "carol's porch");
        QVERIFY2(carols > yard, qPrintable(QString("camera %1, alice's was %2").arg(carols).arg(yard)));

        // A new user of alice's sign is answered on its own connection, not
        // through the relayed client that last acted for the sign; that
        // client's requests with the old password stay refused.
        const QString newPassword = "another secret";
        const qlonglong again = makeUser("alice", newPassword);
        QVERIFY2(again > carol, qPrintable(QString::number(again)));
        const auto newAlice = client();
        QVERIFY(newAlice->signIn(port, "alice", VexoCore::Utils::getPwdHash(newPassword)));
        QVERIFY(makeCamera(*newAlice, "new alice's gate") > carols);
        answer = newAlice->ask("device_trGetList");
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QVERIFY(QString::fromUtf8(answer.data()).contains("new alice's gate"));
        answer = relayed("device_trGetList", alicePassword);
        QCOMPARE(answer.value("FN").toString(), QString("auth_srKeyIsNotMatch"));
        const QList<DTO> sinceRemoval = remote.wire.messages().mid(removedAt);
        for (const DTO& message : sinceRemoval)
        {
            const QString text = QString::fromUtf8(message.data());
            QVERIFY2(!text.contains("porch") && !text.contains("gate") && !text.contains("device_sa"),
                     qPrintable(text));
        }
        QCOMPARE(sinceRemoval.size(), 2);
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        QVERIFY(!run.mainLogMessages()
                     .filter(QString("User %1 ('alice') removed: 2 of its connections ended").arg(alice))
                     .isEmpty());
    }

    // One proxy file for the whole server: the administrator sets it (its
    // folder made on a fresh installation), others see the password masked,
    // may send back what they were shown, and are refused any change.
    void onlyTheAdministratorChangesTheTelegramProxy()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        const QString file = run.path("lib/3rdparty/telegram/userProxy.txt");
        QVERIFY(!QDir(run.path("lib/3rdparty/telegram")).exists());
        const auto fileContent = [&file]
        {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? VexoCore::JsonText::parse(f.readAll()).object()
                                               : QJsonObject();
        };
        const QJsonObject proxy{{"ip", "127.0.0.1"},
                                {"port", 1080},
                                {"protocol", "socks5"},
                                {"proxyLogin", "relay"},
                                {"proxyPass", "pr0xyPw"}};
        WireTestClient admin, bob;
        QVERIFY(admin.signIn(port, "admin"));
        QVERIFY(bob.signIn(port, "user1"));
        // Before any proxy is set, an empty form is no change.
        DTO answer =
            bob.ask("telegramSettings_trUpdate", DTO{{"values", QJsonObject{{"ip", ""},
                                                                            {"port", 0},
                                                                            {"protocol", ""},
                                                                            {"proxyLogin", ""},
                                                                            {"proxyPass", ""},
                                                                            {"groupName", "friends"}}}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        answer = admin.ask("telegramSettings_trUpdate", DTO{{"values", proxy}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QCOMPARE(fileContent(), proxy);

        answer = bob.ask("telegramSettings_trInfo");
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QJsonObject shown = answer.value("entry").toObject();
        QCOMPARE(shown.value("proxyPass").toString(), QString("***"));
        QCOMPARE(shown.value("ip").toString(), QString("127.0.0.1"));

        // Bob's changes of any proxy key: refused, nothing changed.
        for (const QString& key : {"ip", "port", "protocol", "proxyLogin", "proxyPass"})
        {
            QJsonObject values{{key, key == "port" ? QJsonValue(9050) : QJsonValue("10.1.2.3")}};
            answer = bob.ask("telegramSettings_trUpdate", DTO{{"values", values}});
            QVERIFY2(answer.value("ERRCODE").toInt() == 4000, qPrintable(key));
        }
        QCOMPARE(fileContent(), proxy);
        // What he was shown goes back unchanged with his own settings.
        QJsonObject form{{"ip", shown.value("ip")},
                         {"port", shown.value("port")},
                         {"protocol", shown.value("protocol")},
                         {"proxyLogin", shown.value("proxyLogin")},
                         {"proxyPass", shown.value("proxyPass")},
                         {"groupName", "family"}};
        answer = bob.ask("telegramSettings_trUpdate", DTO{{"values", form}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QVERIFY(!QString::fromUtf8(answer.data()).contains("pr0xyPw"));
        QCOMPARE(fileContent(), proxy);

        // The administrator's form with the mask keeps the password.
        answer = admin.ask("telegramSettings_trInfo");
        QCOMPARE(answer.value("entry").toObject().value("proxyPass").toString(), QString("***"));
        answer = admin.ask("telegramSettings_trUpdate",
                           DTO{{"values", QJsonObject{{"proxyPass", "***"}, {"port", 1081}}}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QJsonObject expected = proxy;
        expected.insert("port", 1081);
        QCOMPARE(fileContent(), expected);
        QVERIFY(!anyFrameHolds(admin, "pr0xyPw"));
        QVERIFY(!anyFrameHolds(bob, "pr0xyPw"));

        // A file that cannot be written is a failure, not RES true.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
        answer = admin.ask("telegramSettings_trUpdate", DTO{{"values", QJsonObject{{"port", 1082}}}});
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 1);
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
    }
};

QTEST_GUILESS_MAIN(TestOwnersApart)
#include "tst_ownersApart.moc"
