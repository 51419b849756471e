// The media server program as a process: the shutdown request (refused for
// anyone but the administrator, an orderly stop with exit code 0 for the
// administrator), the stop notice to the local client ("admin") before every
// stop, and the start-up removal of recordings that never ended.
#include "FreePort.h"
#include "ServerRun.h"
#include "WireTestClient.h"

#include "vexoCore/Utils.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using VexoCore::DTO;

namespace
{
bool signIn(WireTestClient& client, quint16 port, const QString& sign)
{
    if (!client.connectTo(port))
        return false;
    client.send(DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", VexoCore::Utils::getPwdHash(QString())}});
    DTO answer;
    return client.waitForFn("auth_saAuth", &answer) && answer.value("RES").toBool();
}

// A started server on a free port with two signed-in clients.
struct RunningServer
{
    ServerRun run;
    quint16 port = freeTcpPort();
    WireTestClient admin;
    WireTestClient user1;

    bool start()
    {
        if (!run.valid())
            return false;
        run.writeSettings({{"server/port", port}});
        run.start();
        return run.waitStarted() && ServerRun::waitListening(port) && signIn(admin, port, "admin") &&
               signIn(user1, port, "user1");
    }
};

// Runs statements on the server's SQLite database while the server is down.
class ArchiveDb
{
public:
    explicit ArchiveDb(const QString& file) : m_name("archive-" + file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
        db.setDatabaseName(file);
        m_ok = db.open();
    }
    ~ArchiveDb()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool ok() const { return m_ok; }
    bool exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.prepare(sql))
            return false;
        for (const QVariant& v : values)
            q.addBindValue(v);
        return q.exec();
    }
    // "filePath:final" of every row but the placeholder, by id.
    QStringList rows()
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.exec("SELECT filePath, final FROM archive WHERE id > 1 ORDER BY id");
        QStringList found;
        while (q.next())
            found << q.value(0).toString() + ":" + (q.value(1).toBool() ? "final" : "open");
        return found;
    }
    int count(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.exec(sql);
        return q.next() ? q.value(0).toInt() : -1;
    }

private:
    QString m_name;
    bool m_ok = false;
};

bool writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("flv") == 3;
}
} // namespace

class TestAppArchive : public QObject
{
    Q_OBJECT
private slots:
    void shutdownRefusedForOthersAndOrderlyForTheAdministrator()
    {
        RunningServer server;
        QVERIFY2(server.start(), qPrintable(server.run.standardError()));

        // Anyone else: refused with the app controller's code, the server runs on.
        server.user1.send(DTO{{"FN", "app_trShutdownServer"}, {"_receiver", "3"}});
        DTO refused;
        QVERIFY(server.user1.waitForFn("app_saShutdownServer", &refused));
        QCOMPARE(refused.value("RES").toBool(), false);
        QCOMPARE(refused.value("ERRCODE").toInt(), 4002);
        server.user1.send(DTO{{"FN", "app_trTestP2PAccess"}});
        DTO alive;
        QVERIFY(server.user1.waitForFn("app_saTestP2PAccess", &alive));
        QVERIFY(alive.value("RES").toBool());
        QCOMPARE(server.run.process().state(), QProcess::Running);

        // The administrator: no answer; the local client ("admin") gets the
        // stop notice before its connection ends, nobody else does, and the
        // process ends in order with 0.
        server.admin.clearReceived();
        server.user1.clearReceived();
        server.admin.send(DTO{{"FN", "app_trShutdownServer"}, {"_receiver", "4"}});
        DTO notice;
        QVERIFY(server.admin.waitForFn("app_srStopClient", &notice));
        QCOMPARE(notice.value("RES").toBool(), true);
        QVERIFY(server.admin.waitForDisconnected());
        QCOMPARE(server.run.waitExit(), 0);
        for (const DTO& m : server.admin.messages())
            QVERIFY2(m.value("FN").toString() != "app_saShutdownServer", m.data().constData());
        for (const DTO& m : server.user1.messages())
            QVERIFY2(m.value("FN").toString() != "app_srStopClient", m.data().constData());

        const QStringList log = server.run.mainLogMessages();
        QVERIFY(log.contains("Stop requested: app_trShutdownServer from 'admin'"));
        QVERIFY(!log.contains("Stop notice to the local client is not available yet"));
        QVERIFY2(!server.run.standardError().contains("terminate"), qPrintable(server.run.standardError()));
    }

    void stopSignalAlsoNotifiesTheLocalClient()
    {
        RunningServer server;
        QVERIFY2(server.start(), qPrintable(server.run.standardError()));
        QCOMPARE(server.run.stop(SIGTERM), 0);
        QVERIFY(server.admin.waitForFn("app_srStopClient"));
        for (const DTO& m : server.user1.messages())
            QVERIFY2(m.value("FN").toString() != "app_srStopClient", m.data().constData());
    }

    void unfinishedRecordingsAreRemovedAtStartup()
    {
        ServerRun run;
        QVERIFY(run.valid());
        QTemporaryDir outside;
        const quint16 port = freeTcpPort();
        run.writeSettings({{"server/port", port}});
        run.start();
        QVERIFY2(run.waitStarted(), qPrintable(run.standardError()));
        QCOMPARE(run.stop(SIGTERM), 0);

        // As a crash during recordings leaves them: rows not final, files on disk.
        const QString base = run.setting("generalSettings/videoBasePath").toString();
        const QString finished = base + "/events/2026-12-12/{done}.flv";
        const QString open = base + "/events/2026-12-12/{open}.flv";
        const QString openTimelapse = base + "/tmlpsLong/2026-12-12/{open}.flv";
        const QString missing = base + "/events/2026-12-12/{gone}.flv";
        const QString foreign = outside.filePath("precious.flv");
        const QString sneaky = base + "/../precious-too.flv";
        for (const QString& file : {finished, open, openTimelapse, foreign, sneaky})
            QVERIFY2(writeFile(file), qPrintable(file));
        {
            ArchiveDb db(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.ok());
            const int placeholders = db.count("SELECT COUNT(*) FROM archive WHERE id = 1");
            QCOMPARE(placeholders, 1);
            const QString insert = "INSERT INTO archive (rstIDDevice, rstIdOwner, type, filePath, final) "
                                   "VALUES ((SELECT MIN(id) FROM device WHERE id > 1), 2, ?, ?, ?)";
            for (const auto& row : QList<QVariantList>{{2, finished, true},
                                                       {2, open, false},
                                                       {3, openTimelapse, false},
                                                       {2, missing, false},
                                                       {2, foreign, false},
                                                       {2, sneaky, false}})
                QVERIFY(db.exec(insert, row));
        }

        // The flag that a complete start-up turns off tells when it is done.
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        QVERIFY2(run.waitStarted(), qPrintable(run.standardError()));
        QCOMPARE(run.stop(SIGTERM), 0);

        ArchiveDb db(run.path("var/lib/vexoDMS/main.db"));
        QVERIFY(db.ok());
        QCOMPARE(db.rows(), QStringList{finished + ":final"});
        QCOMPARE(db.count("SELECT COUNT(*) FROM archive WHERE id = 1"), 1);
        QVERIFY(QFile::exists(finished));
        QVERIFY(!QFile::exists(open));
        QVERIFY(!QFile::exists(openTimelapse));
        // Files outside the video base folder are never removed; their rows go.
        QVERIFY(QFile::exists(foreign));
        QVERIFY(QFile::exists(sneaky));
    }
};

QTEST_GUILESS_MAIN(TestAppArchive)
#include "tst_appArchive.moc"
