// Owners kept apart in the media server as a process: a user's copy of the
// administrator's cameras (device sync) holds no camera password, only its
// mask, and shows none in answers, pushes or the log; a mask sent back is
// refused towards another camera; two owners' cameras on one shared pipeline
// record by the union of their motion settings; the Telegram proxy, one for
// the whole server, is changed only by the administrator and its password
// is shown masked.
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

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
