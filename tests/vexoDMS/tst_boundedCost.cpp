// What one signed-in user can make the media server spend, in the program:
// background work that requests start (camera source tests, camera searches,
// Telegram account links) stays within its caps per user and per server, a
// client that does not read its answers cannot grow the server's memory, and
// web sources are tested for the administrator only.
#include "FreePort.h"
#include "ServerRun.h"
#include "WireTestClient.h"

#include "vexoCore/serverNetwork/WireFrame.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using VexoCore::DTO;

namespace
{
// A field of /proc/<pid>/status in kB (or a count).
qint64 procStatus(qint64 pid, const QByteArray& field)
{
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Answers to a burst: how many succeeded and how many were refused with 4000.
struct Outcome
{
    int ok = 0;
    int refused = 0;
    int other = 0;
};

Outcome collect(WireTestClient& client, const QString& fn, int count)
{
    Outcome out;
    for (int i = 0; i < count; ++i)
    {
        DTO answer;
        if (!client.waitForFn(fn, &answer, 30000))
        {
            out.other += count - i;
            break;
        }
        if (answer.value("RES") == QJsonValue(true))
            ++out.ok;
        else if (answer.value("ERRCODE").toInt() == 4000)
            ++out.refused;
        else
            ++out.other;
    }
    return out;
}

QList<DTO> burst(const QString& fn, int count, const std::function<DTO(int)>& body)
{
    QList<DTO> list;
    for (int i = 0; i < count; ++i)
    {
        DTO message = body(i);
        message.insert("FN", fn);
        list << message;
    }
    return list;
}

DTO testOf(const QString& source)
{
    return DTO{{"values", QJsonObject{{"source", source}}}};
}

// Accepts connections and never answers; counts them.
class SilentListener
{
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    // Takes every connection made so far (waits quietMs for more).
    int accepted(int quietMs = 1500)
    {
        while (m_server.waitForNewConnection(quietMs))
            while (m_server.hasPendingConnections())
                m_sockets << m_server.nextPendingConnection();
        return m_sockets.size();
    }
    QByteArray received()
    {
        QByteArray all;
        for (QTcpSocket* s : m_sockets)
        {
            if (s->bytesAvailable() == 0)
                s->waitForReadyRead(10000);
            all += s->readAll();
        }
        return all;
    }
    void dropAll()
    {
        for (QTcpSocket* s : m_sockets)
            s->abort();
        qDeleteAll(m_sockets);
        m_sockets.clear();
    }
    ~SilentListener() { dropAll(); }

private:
    QTcpServer m_server;
    QList<QTcpSocket*> m_sockets;
};

// Asks until the request succeeds (once) or the time is up.
bool succeedsWithin(WireTestClient& client, const QString& fn, const DTO& body, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired())
    {
        if (client.ask(fn, body).value("RES") == QJsonValue(true))
            return true;
        QTest::qWait(100);
    }
    return false;
}

void installHelper(const ServerRun& run, const QString& folder, const QString& name, const QByteArray& scenario)
{
    const QString dir = run.path("lib/3rdparty/" + folder);
    QDir().mkpath(dir);
    QFile::copy(QString(CORVANE_SOURCE_DIR) + "/tests/vexoDMS/support/fake_" + name + ".py", dir + "/" + name);
    QFile::setPermissions(dir + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile f(dir + "/" + name + ".scenario.json");
    f.open(QIODevice::WriteOnly);
    f.write(scenario);
}
} // namespace

class TestBoundedCost : public QObject
{
    Q_OBJECT
private slots:
    // Hundreds of camera source tests in one frame: the requester's cap and
    // the server's cap hold, the rest is refused at once, the process keeps
    // its threads and serves the other users; a finished test frees its slot.
    void sourceTestsStayWithinTheirCaps()
    {
        SilentListener camera;
        QVERIFY(camera.listen());
        ServerRun run;
        QVERIFY(run.valid());
        run.writeSettings({{"limits/deviceTestsPerUser", 2}, {"limits/deviceTestsPerServer", 3}});
        const quint16 port = freeTcpPort();
        QVERIFY2(run.startQuietOn(port), qPrintable(run.standardError()));
        // Read, never written.
        QVERIFY(!run.settingKeys().contains("limits/deviceTestsPerUser") ||
                run.setting("limits/deviceTestsPerUser").toInt() == 2);
        QVERIFY(!run.settingKeys().contains("limits/searchesPerUser"));
        const qint64 pid = run.process().processId();

        WireTestClient bob, other, third, admin;
        QVERIFY(bob.signIn(port, "user1"));
        QVERIFY(other.signIn(port, "user2"));
        QVERIFY(third.signIn(port, "user3"));
        QVERIFY(admin.signIn(port, "admin"));
        const qint64 threadsBefore = procStatus(pid, "Threads");

        const QString source = QString("rtsp://127.0.0.1:%1/live").arg(camera.port());
        bob.send(burst("device_trTest", 300, [&](int) { return testOf(source); }));
        const Outcome bobs = collect(bob, "device_saTest", 300);
        QCOMPARE(bobs.ok, 2);
        QCOMPARE(bobs.refused, 298);
        QCOMPARE(other.ask("device_trTest", testOf(source)).value("RES"), QJsonValue(true));
        const DTO full = third.ask("device_trTest", testOf(source));
        QCOMPARE(full.value("RES"), QJsonValue(false));
        QCOMPARE(full.value("ERRCODE").toInt(), 4000);
        QCOMPARE(admin.ask("device_trGetList").value("RES"), QJsonValue(true));
        QCOMPARE(camera.accepted(), 3);
        QVERIFY2(procStatus(pid, "Threads") - threadsBefore <= 8,
                 qPrintable(QString::number(procStatus(pid, "Threads") - threadsBefore)));

        // The cameras hang up: the tests end and their slots are free again.
        camera.dropAll();
        QVERIFY(succeedsWithin(third, "device_trTest", testOf(source)));
        QCOMPARE(run.process().state(), QProcess::Running);
        QCOMPARE(run.stop(), 0);
    }

    // Camera searches whose helper never ends: one running search per user
    // here, two in the server; a search that ended frees its slot.
    void searchesStayWithinTheirCaps()
    {
        ServerRun run;
        QVERIFY(run.valid());
        installHelper(run, "onvif", "tessary", R"({"scanHang": true})");
        run.writeSettings({{"limits/searchesPerUser", 1}, {"limits/searchesPerServer", 2}});
        const quint16 port = freeTcpPort();
        QVERIFY2(run.startQuietOn(port), qPrintable(run.standardError()));
        const qint64 pid = run.process().processId();

        WireTestClient bob, other, third;
        QVERIFY(bob.signIn(port, "user1"));
        QVERIFY(other.signIn(port, "user2"));
        QVERIFY(third.signIn(port, "user3"));
        const qint64 threadsBefore = procStatus(pid, "Threads");

        QStringList keys;
        for (int i = 0; i < 200; ++i)
            keys << QUuid::createUuid().toString();
        bob.send(burst("searchDevices_trSearch", 200,
                       [&](int i) { return DTO{{"searchUuid", keys[i]}, {"command", "begin"}}; }));
        const Outcome bobs = collect(bob, "searchDevices_saSearch", 200);
        QCOMPARE(bobs.ok, 1);
        QCOMPARE(bobs.refused, 199);
        const DTO second =
            other.ask("searchDevices_trSearch", DTO{{"searchUuid", QUuid::createUuid().toString()}, {"command", "begin"}});
        QCOMPARE(second.value("RES"), QJsonValue(true));
        const DTO full =
            third.ask("searchDevices_trSearch", DTO{{"searchUuid", QUuid::createUuid().toString()}, {"command", "begin"}});
        QCOMPARE(full.value("ERRCODE").toInt(), 4000);
        QVERIFY2(procStatus(pid, "Threads") - threadsBefore <= 12,
                 qPrintable(QString::number(procStatus(pid, "Threads") - threadsBefore)));

        // Bob ends his search; once it has ended he may begin another.
        QCOMPARE(bob.ask("searchDevices_trSearch", DTO{{"searchUuid", keys[0]}, {"command", "stop"}}).value("RES"),
                 QJsonValue(true));
        QVERIFY(succeedsWithin(third, "searchDevices_trSearch",
                               DTO{{"searchUuid", QUuid::createUuid().toString()}, {"command", "begin"}}));
        QCOMPARE(run.process().state(), QProcess::Running);
        QCOMPARE(run.stop(), 0);
    }

    // Account links whose helper run waits: one link job per user at a time
    // and two in the server; commands beyond are refused and store nothing.
    void accountLinksStayWithinTheirCaps()
    {
        ServerRun run;
        QVERIFY(run.valid());
        installHelper(run, "telegram", "pellmora", R"({"unlink": {"waitFor": "release"}})");
        run.writeSettings({{"limits/accountLinksPerServer", 2}});
        const quint16 port = freeTcpPort();
        QVERIFY2(run.startQuietOn(port), qPrintable(run.standardError()));
        const qint64 pid = run.process().processId();

        WireTestClient bob, other, third, admin;
        QVERIFY(bob.signIn(port, "user1"));
        QVERIFY(other.signIn(port, "user2"));
        QVERIFY(third.signIn(port, "user3"));
        QVERIFY(admin.signIn(port, "admin"));
        const qint64 threadsBefore = procStatus(pid, "Threads");
        const DTO unlink{{"values", QJsonObject{{"unlinkPressed", true}, {"forWhiteUpdate", true}}}};

        bob.send(burst("telegramSettings_trUpdate", 200, [&](int) { return unlink; }));
        const Outcome bobs = collect(bob, "telegramSettings_saUpdate", 200);
        QCOMPARE(bobs.ok, 1);
        QCOMPARE(bobs.refused, 199);
        QCOMPARE(other.ask("telegramSettings_trUpdate", unlink).value("RES"), QJsonValue(true));
        QCOMPARE(third.ask("telegramSettings_trUpdate", unlink).value("ERRCODE").toInt(), 4000);
        // An update without a command starts nothing and is not capped.
        QCOMPARE(third.ask("telegramSettings_trUpdate", DTO{{"values", QJsonObject{{"forWhiteUpdate", true}}}})
                     .value("RES"),
                 QJsonValue(true));
        QCOMPARE(admin.ask("device_trGetList").value("RES"), QJsonValue(true));
        QVERIFY2(procStatus(pid, "Threads") - threadsBefore <= 8,
                 qPrintable(QString::number(procStatus(pid, "Threads") - threadsBefore)));

        // The helper runs end; the administrator's link starts then.
        QFile release(run.path("lib/3rdparty/telegram/release"));
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.close();
        QVERIFY(succeedsWithin(admin, "telegramSettings_trUpdate", unlink));
        QCOMPARE(run.process().state(), QProcess::Running);
        QCOMPARE(run.stop(), 0);
    }

    // Tests of http and https sources make the server fetch an address:
    // only the administrator's are run; another user's are refused.
    void webSourceTestsAreTheAdministrators()
    {
        SilentListener web;
        QVERIFY(web.listen());
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        QVERIFY2(run.startQuietOn(port), qPrintable(run.standardError()));
        WireTestClient bob, admin;
        QVERIFY(bob.signIn(port, "user1"));
        QVERIFY(admin.signIn(port, "admin"));

        const QString url = QString("http://127.0.0.1:%1/internal/admin?token=abc").arg(web.port());
        for (const QString& source : {url, QString(url).replace("http:", "https:"),
                                      QString(url).replace("http:", "HTTP:")})
        {
            const DTO refused = bob.ask("device_trTest", testOf(source));
            QCOMPARE(refused.value("RES"), QJsonValue(false));
            QCOMPARE(refused.value("ERRCODE").toInt(), 4000);
        }
        QCOMPARE(web.accepted(), 0);

        // An rtsp source of the same user is tested.
        QCOMPARE(bob.ask("device_trTest", testOf(QString("rtsp://127.0.0.1:%1/live").arg(web.port())))
                     .value("RES"),
                 QJsonValue(true));
        QCOMPARE(web.accepted(), 1);
        web.dropAll();

        QCOMPARE(admin.ask("device_trTest", testOf(url)).value("RES"), QJsonValue(true));
        QCOMPARE(web.accepted(), 1);
        QVERIFY(web.received().startsWith("GET /internal/admin?token=abc"));
        QCOMPARE(run.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBoundedCost)
#include "tst_boundedCost.moc"
