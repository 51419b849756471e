// What one signed-in user can make the media server spend, in the program:
// background work that requests start (camera source tests, camera searches,
// Telegram account links, camera pipelines) stays within its caps per user and
// per server, a client that does not read its answers cannot grow the server's
// memory, and web sources are tested for the administrator only.
#include "FreePort.h"
#include "NetNamespace.h"
#include "RtspTestServer.h"
#include "ServerProbes.h"
#include "ServerRun.h"
#include "SimultaneousSend.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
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

// A camera of the type on an address where no camera answers (its
// pipeline runs all the same, trying to connect).
DTO cameraOn(int rtspType, const QString& path, bool enabled)
{
    return DTO{{"values", QJsonObject{{"deviceName", path},
                                      {"rstIdDeviceType", rtspType},
                                      {"source", "rtsp://127.0.0.1:9/" + path},
                                      {"enabled", enabled}}}};
}

// The first value of a query on the server's database.
QVariant dbScalar(ServerRun& run, const QString& sql)
{
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "boundedCostScalar");
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        QSqlQuery query(db);
        if (db.open() && query.exec(sql) && query.next())
            value = query.value(0);
    }
    QSqlDatabase::removeDatabase("boundedCostScalar");
    return value;
}

// The id of the RTSP camera type in the server's database.
int rtspTypeOf(ServerRun& run)
{
    return dbScalar(run, "SELECT id FROM deviceType WHERE code = 2").toInt();
}

// An answer refused with 4000.
bool refused(const DTO& answer)
{
    return answer.value("RES") == QJsonValue(false) && answer.value("ERRCODE").toInt() == 4000;
}

DTO testOf(const QString& source)
{
    return DTO{{"values", QJsonObject{{"source", source}}}};
}

// The UDP sockets the process holds: its descriptors that name a socket of
// the udp or udp6 table of its network namespace (each live view's sender
// holds two, for RTP and RTCP).
int udpSocketsOf(qint64 pid)
{
    QSet<QByteArray> udp;
    for (const char* table : {"udp", "udp6"})
    {
        QFile f(QString("/proc/%1/net/%2").arg(pid).arg(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i)
        {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() > 9)
                udp.insert("socket:[" + fields.at(9) + "]");
        }
    }
    int count = 0;
    const QString fds = QString("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
    {
        char target[64] = {};
        const ssize_t length = ::readlink(qPrintable(fds + "/" + fd), target, sizeof(target) - 1);
        if (length > 0 && udp.contains(QByteArray(target, int(length))))
            ++count;
    }
    return count;
}

// How many "device_srLiveViewEnded" pushes for the camera the client has had.
int toldReplaced(WireTestClient& client, qlonglong camera)
{
    int told = 0;
    for (const DTO& m : client.messages())
        if (m.value("FN").toString() == "device_srLiveViewEnded" &&
            m.value("deviceID").toVariant().toLongLong() == camera &&
            m.value("reason").toString() == "replaced")
            ++told;
    return told;
}

// A live view request of the camera towards the client's own UDP ports.
DTO liveViewOf(qlonglong camera, quint16 rtpPort)
{
    return DTO{{"FN", "device_trGetSDP"},
               {"idDevice", camera},
               {"rtpVideoPort", rtpPort},
               {"rtcpVideoPort", rtpPort + 1}};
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

void installHelper(const ServerRun& run, const QString& folder, const QString& name,
                   const QByteArray& scenario)
{
    const QString dir = run.path("lib/3rdparty/" + folder);
    QDir().mkpath(dir);
    QFile::copy(QString(CORVANE_SOURCE_DIR) + "/tests/vexoDMS/support/fake_" + name + ".py",
                dir + "/" + name);
    QFile::setPermissions(dir + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile f(dir + "/" + name + ".scenario.json");
    f.open(QIODevice::WriteOnly);
    f.write(scenario);
}
} // namespace

// Fills the camera password table of a stopped server with rows of long,
// poorly compressible logins, so that each list answer is large on the wire.
bool addPasswordRows(const QString& dbFile, int rows)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(dbFile);
        if (db.open())
        {
            db.transaction();
            QSqlQuery insert(db);
            insert.prepare("INSERT INTO devicePassword (login, password) VALUES (:l, :p)");
            ok = true;
            for (int i = 0; i < rows && ok; ++i)
            {
                QByteArray login;
                for (int k = 0; k < 4; ++k)
                    login +=
                        QCryptographicHash::hash(QByteArray::number(i * 4 + k), QCryptographicHash::Sha256)
                            .toHex();
                insert.bindValue(":l", QString::fromLatin1(login));
                insert.bindValue(":p", QString("secret-%1").arg(i));
                ok = insert.exec();
            }
            ok = db.commit() && ok;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The answer to a sign-in sent from inside the namespace ("auth_saAuth" or
// "auth_saFailed"), or an empty message.
DTO signInFrom(const NetNamespace& ns, quint16 port, const QString& sign, const QString& sid, bool* closed)
{
    WireTestClient client;
    const int fd = ns.connectFromInside(ns.hostAddress(), port);
    if (fd < 0 || !client.socket().setSocketDescriptor(fd))
        return DTO();
    client.send(DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", sid}});
    DTO answer;
    client.waitForMessage([](const DTO& m) { return m.value("FN").toString().startsWith("auth_sa"); },
                          &answer);
    *closed = answer.value("FN") == QJsonValue("auth_saFailed") && client.waitForDisconnected(5000);
    return answer;
}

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
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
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

        // The cameras hang up: the tests end and their slots are free again,
        // the server's and each user's: Bob has both of his back.
        camera.dropAll();
        QVERIFY(succeedsWithin(third, "device_trTest", testOf(source)));
        QVERIFY(succeedsWithin(bob, "device_trTest", testOf(source)));
        QCOMPARE(bob.ask("device_trTest", testOf(source)).value("RES"), QJsonValue(true));
        QCOMPARE(run.process().state(), QProcess::Running);
        QCOMPARE(run.stop(), 0);
    }

    // Camera rows: three per user here, and room on the server for four
    // more than it holds; a camera beyond either cap is refused and stored
    // nowhere, and a removed one makes room again.
    void cameraRowsStayWithinTheirCaps()
    {
        int seeded = 0;
        {
            // What a fresh server holds.
            ServerRun fresh;
            QVERIFY(fresh.valid());
            VERIFY_TOLD(fresh.startQuietOn(freeTcpPort()), fresh.standardError());
            seeded = dbScalar(fresh, "SELECT COUNT(*) FROM device WHERE id > 1").toInt();
            QCOMPARE(fresh.stop(), 0);
        }
        ServerRun run;
        QVERIFY(run.valid());
        run.writeSettings({{"limits/devicesPerUser", 3}, {"limits/devicesPerServer", seeded + 4}});
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        const int rtspType = rtspTypeOf(run);
        QVERIFY(rtspType > 0);
        WireTestClient bob, other;
        QVERIFY(bob.signIn(port, "user1"));
        QVERIFY(other.signIn(port, "user2"));
        QList<qlonglong> bobs;
        for (int i = 0; i < 3; ++i)
        {
            const DTO made = bob.ask("device_trCreate", cameraOn(rtspType, QString("b%1").arg(i), false));
            QCOMPARE(made.value("RES"), QJsonValue(true));
            bobs << made.value("entry").toObject().value("id").toVariant().toLongLong();
        }
        QVERIFY(refused(bob.ask("device_trCreate", cameraOn(rtspType, "b3", false))));
        QCOMPARE(other.ask("device_trCreate", cameraOn(rtspType, "o0", false)).value("RES"),
                 QJsonValue(true));
        QVERIFY(refused(other.ask("device_trCreate", cameraOn(rtspType, "o1", false)))); // the server is full
        QCOMPARE(dbScalar(run, "SELECT COUNT(*) FROM device WHERE id > 1").toInt(), seeded + 4);
        QCOMPARE(bob.ask("device_trRemove", DTO{{"values", QJsonObject{{"id", bobs.first()}}}}).value("RES"),
                 QJsonValue(true));
        QCOMPARE(other.ask("device_trCreate", cameraOn(rtspType, "o1", false)).value("RES"),
                 QJsonValue(true));
        QCOMPARE(run.stop(), 0);
    }

    // Camera rows added at once from sixteen connections of one user (the
    // frames released together): three per user here, and exactly three
    // are stored each time; the count and the row are one step. Run many
    // times: each round removes its rows again.
    void cameraRowCapHoldsForRequestsSentAtOnce()
    {
        ServerRun run;
        QVERIFY(run.valid());
        run.writeSettings({{"limits/devicesPerUser", 3}});
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        const int rtspType = rtspTypeOf(run);
        QVERIFY(rtspType > 0);
        constexpr int Connections = 16;
        constexpr int Rounds = 12;
        std::vector<std::unique_ptr<WireTestClient>> bob;
        std::vector<WireTestClient*> clients;
        for (int c = 0; c < Connections; ++c)
        {
            bob.push_back(std::make_unique<WireTestClient>());
            QVERIFY(bob.back()->signIn(port, "user1"));
            clients.push_back(bob.back().get());
        }
        const QString bobsRows = "SELECT COUNT(*) FROM device WHERE rstIdOwner = 3 AND id > 1";
        for (int round = 0; round < Rounds; ++round)
        {
            std::vector<QList<DTO>> frames;
            for (int c = 0; c < Connections; ++c)
                frames.push_back(burst(
                    "device_trCreate", 1,
                    [&](int) { return cameraOn(rtspType, QString("r%1-%2").arg(round).arg(c), false); }));
            QVERIFY(SimultaneousSend::send(clients, frames));
            Outcome all;
            QList<qlonglong> made;
            for (WireTestClient* client : clients)
            {
                DTO answer;
                QVERIFY(client->waitForFn("device_saCreate", &answer, 60000));
                if (answer.value("RES") == QJsonValue(true))
                {
                    ++all.ok;
                    made << answer.value("entry").toObject().value("id").toVariant().toLongLong();
                }
                else if (refused(answer))
                    ++all.refused;
                else
                    ++all.other;
            }
            const QString at = QString("round %1: %2 stored, %3 refused, %4 other, %5 rows")
                                   .arg(round)
                                   .arg(all.ok)
                                   .arg(all.refused)
                                   .arg(all.other)
                                   .arg(dbScalar(run, bobsRows).toInt());
            QVERIFY2(all.ok == 3 && all.refused == Connections - 3 && all.other == 0, qPrintable(at));
            QVERIFY2(dbScalar(run, bobsRows).toInt() == 3, qPrintable(at));
            for (const qlonglong id : made)
                QCOMPARE(bob.front()
                             ->ask("device_trRemove", DTO{{"values", QJsonObject{{"id", id}}}})
                             .value("RES"),
                         QJsonValue(true));
            QCOMPARE(dbScalar(run, bobsRows).toInt(), 0);
        }
        bob.clear();
        QCOMPARE(run.stop(), 0);
    }

    // Cameras added at once from many connections of one user: the user's
    // cap holds all the same (each request counts the pipelines of the ones
    // before it).
    void pipelineCapHoldsForRequestsSentAtOnce()
    {
        ServerRun run;
        QVERIFY(run.valid());
        run.writeSettings({{"limits/pipelinesPerUser", 3}, {"limits/pipelinesPerServer", 100}});
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        const int rtspType = rtspTypeOf(run);
        QVERIFY(rtspType > 0);
        constexpr int Connections = 8;
        constexpr int PerConnection = 2;
        std::vector<std::unique_ptr<WireTestClient>> bob;
        for (int c = 0; c < Connections; ++c)
        {
            bob.push_back(std::make_unique<WireTestClient>());
            QVERIFY(bob.back()->signIn(port, "user1"));
        }
        for (int c = 0; c < Connections; ++c)
            bob[c]->send(burst("device_trCreate", PerConnection,
                               [&](int i)
                               { return cameraOn(rtspType, QString("c%1-%2").arg(c).arg(i), true); }));
        Outcome all;
        for (const auto& client : bob)
        {
            const Outcome one = collect(*client, "device_saCreate", PerConnection);
            all.ok += one.ok;
            all.refused += one.refused;
            all.other += one.other;
        }
        QCOMPARE(all.ok, 3);
        QCOMPARE(all.refused, Connections * PerConnection - 3);
        QCOMPARE(all.other, 0);
        QCOMPARE(dbScalar(run, "SELECT COUNT(DISTINCT ctxProducerKey) FROM device WHERE rstIdOwner = 3 AND "
                               "id > 1 AND enabled AND ctxProducerKey <> ''")
                     .toInt(),
                 3);
        bob.clear();
        QCOMPARE(run.stop(), 0);
    }

    // One user's views of one camera asked from 4, then 8 connections at the
    // same moment, round after round, while another connection of the user
    // holds the running view: every request is answered, exactly one view
    // runs after each race (the camera's row names it, the held one and
    // every other raced one are told they were replaced, the server holds
    // one sender's sockets), and the server's threads and descriptors come
    // back to where they were. With a cap of two views per user, views of
    // three cameras asked at once never run more than two senders; views
    // asked as one camera is switched off and another removed leave no
    // sender of theirs. After a restart, two connections asking at the same
    // moment end with one view.
    void liveViewsAskedAtOnceLeaveOneEach()
    {
        RtspTestServer camera;
        RtspTestServer::Options options = RtspTestServer::Options::small(25, false);
        options.looped = true;
        // The camera's reader holds no UDP socket: those of the server are
        // the views' senders'.
        options.tcpOnly = true;
        QVERIFY2(camera.start(options), qPrintable(camera.errorText()));
        ServerRun run;
        QVERIFY(run.valid());
        run.writeSettings({{"limits/liveViewsPerUser", 2}});
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        const int rtspType = rtspTypeOf(run);
        QVERIFY(rtspType > 0);
        // Bob's three cameras of one source: one pipeline.
        WireTestClient holder;
        QVERIFY(holder.signIn(port, "user1"));
        QList<qlonglong> cameras;
        for (int i = 0; i < 3; ++i)
        {
            DTO body = cameraOn(rtspType, QString("view%1").arg(i), true);
            QJsonObject values = body.value("values").toObject();
            values.insert("source", camera.url());
            body.insert("values", values);
            const DTO made = holder.ask("device_trCreate", body);
            QVERIFY2(made.value("RES") == QJsonValue(true), made.data().constData());
            cameras << made.value("entry").toObject().value("id").toVariant().toLongLong();
        }
        const qlonglong door = cameras.first();
        const quint16 holderPort = freeUdpPortPair();
        const DTO first = liveViewOf(door, holderPort);
        // The pipeline has a picture once a view is answered.
        QVERIFY(succeedsWithin(holder, "device_trGetSDP", first, 60000));
        const auto keysOf = [&run](const QString& where)
        {
            return dbScalar(run, "SELECT COUNT(*) FROM device WHERE rtpSenderConsumerKey IS NOT NULL AND "
                                 "rtpSenderConsumerKey <> '' AND " +
                                     where)
                .toInt();
        };

        constexpr int MaxConnections = 8;
        std::vector<std::unique_ptr<WireTestClient>> bob;
        std::vector<quint16> ports;
        for (int c = 0; c < MaxConnections; ++c)
        {
            bob.push_back(std::make_unique<WireTestClient>());
            QVERIFY(bob.back()->signIn(port, "user1"));
            ports.push_back(freeUdpPortPair());
        }
        const qint64 pid = run.process().processId();
        const qint64 threadsBefore = procStatus(pid, "Threads");
        const int filesBefore = openFiles(pid);
        // One view runs: its sender's sockets.
        const int udpWithOne = udpSocketsOf(pid);
        qInfo("the server's UDP sockets with one view: %d", udpWithOne);

        int holderTold = 0;
        QVector<int> told(MaxConnections, 0);
        bool firstRace = true;
        for (const int connections : {4, 8})
        {
            constexpr int Rounds = 12;
            for (int round = 0; round < Rounds; ++round)
            {
                const QString at = QString("%1 connections, round %2").arg(connections).arg(round);
                // The holder takes the view back: the last round's one view is
                // replaced and told so.
                QCOMPARE(holder.ask("device_trGetSDP", liveViewOf(door, holderPort)).value("RES"),
                         QJsonValue(true));
                std::vector<WireTestClient*> racers;
                std::vector<QList<DTO>> frames;
                for (int c = 0; c < connections; ++c)
                {
                    racers.push_back(bob[c].get());
                    frames.push_back({liveViewOf(door, ports[c])});
                }
                QVERIFY(SimultaneousSend::send(racers, frames));
                for (WireTestClient* racer : racers)
                {
                    DTO answer;
                    QVERIFY2(racer->waitForFn("device_saGetSDP", &answer, 60000), qPrintable(at));
                    QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
                }
                // The holder's view and all but one raced view were replaced
                // and told so: each connection's once.
                const auto toldNow = [&]
                {
                    int all = toldReplaced(holder, door) - holderTold;
                    for (int c = 0; c < MaxConnections; ++c)
                        all += toldReplaced(*bob[c], door) - told[c];
                    return all;
                };
                // The last round's one view (the holder's own the first
                // time), then the holder's and all but one raced view.
                const int expected = connections + (firstRace ? 0 : 1);
                firstRace = false;
                QTRY_VERIFY2_WITH_TIMEOUT(toldNow() == expected,
                                          qPrintable(at + QString(": %1 told").arg(toldNow())), 20000);
                QVERIFY2(toldReplaced(holder, door) - holderTold == 1, qPrintable(at));
                holderTold = toldReplaced(holder, door);
                int untold = 0;
                for (int c = 0; c < connections; ++c)
                {
                    const int now = toldReplaced(*bob[c], door);
                    untold += now == told[c] ? 1 : 0;
                    told[c] = now;
                }
                QVERIFY2(untold <= 1, qPrintable(at + QString(": %1 views not told").arg(untold)));
                // One sender runs: the row names one, the server holds one's sockets.
                QCOMPARE(keysOf(QString("id = %1").arg(door)), 1);
                QTRY_VERIFY2_WITH_TIMEOUT(
                    udpSocketsOf(pid) == udpWithOne,
                    qPrintable(
                        at +
                        QString(": %1 UDP sockets, %2 with one view").arg(udpSocketsOf(pid)).arg(udpWithOne)),
                    20000);
            }
        }
        // What the races started has ended.
        QTRY_VERIFY2_WITH_TIMEOUT(procStatus(pid, "Threads") - threadsBefore <= 3 &&
                                      openFiles(pid) - filesBefore <= 6,
                                  qPrintable(QString("%1 threads, %2 files more than before")
                                                 .arg(procStatus(pid, "Threads") - threadsBefore)
                                                 .arg(openFiles(pid) - filesBefore)),
                                  20000);

        // Two views per user: the three cameras asked for at once, round
        // after round, never run more than two senders, each on its row.
        for (int round = 0; round < 6; ++round)
        {
            std::vector<WireTestClient*> racers;
            std::vector<QList<DTO>> frames;
            for (int c = 0; c < MaxConnections; ++c)
            {
                racers.push_back(bob[c].get());
                frames.push_back({liveViewOf(cameras[(c + round) % 3], ports[c])});
            }
            QVERIFY(SimultaneousSend::send(racers, frames));
            for (WireTestClient* racer : racers)
            {
                DTO answer;
                QVERIFY(racer->waitForFn("device_saGetSDP", &answer, 60000));
                QVERIFY2(answer.value("RES") == QJsonValue(true) || refused(answer),
                         answer.data().constData());
            }
            const int running = keysOf("rstIdOwner = 3");
            QVERIFY2(running >= 1 && running <= 2, qPrintable(QString::number(running)));
            QTRY_VERIFY2_WITH_TIMEOUT(udpSocketsOf(pid) == udpWithOne + 2 * (running - 1),
                                      qPrintable(QString("round %1: %2 UDP sockets for %3 views")
                                                     .arg(round)
                                                     .arg(udpSocketsOf(pid))
                                                     .arg(running)),
                                      20000);
        }

        // Views asked at the moment one camera is switched off and another
        // removed: no sender outlives its camera's view.
        {
            const qlonglong off = cameras[1];
            const qlonglong gone = cameras[2];
            std::vector<WireTestClient*> racers;
            std::vector<QList<DTO>> frames;
            for (int c = 0; c < MaxConnections - 2; ++c)
            {
                racers.push_back(bob[c].get());
                frames.push_back({liveViewOf(c % 2 ? off : gone, ports[c])});
            }
            racers.push_back(bob[MaxConnections - 2].get());
            frames.push_back(
                {DTO{{"FN", "device_trUpdate"}, {"values", QJsonObject{{"id", off}, {"enabled", false}}}}});
            racers.push_back(bob[MaxConnections - 1].get());
            frames.push_back({DTO{{"FN", "device_trRemove"}, {"values", QJsonObject{{"id", gone}}}}});
            QVERIFY(SimultaneousSend::send(racers, frames));
            for (int c = 0; c < MaxConnections - 2; ++c)
                QVERIFY(bob[c]->waitForFn("device_saGetSDP", nullptr, 60000));
            DTO answer;
            QVERIFY(bob[MaxConnections - 2]->waitForFn("device_saUpdate", &answer, 60000));
            QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
            QVERIFY(bob[MaxConnections - 1]->waitForFn("device_saRemove", &answer, 60000));
            QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
            QCOMPARE(keysOf(QString("id IN (%1, %2)").arg(off).arg(gone)), 0);
            const int running = keysOf("rstIdOwner = 3");
            QTRY_VERIFY2_WITH_TIMEOUT(
                udpSocketsOf(pid) == udpWithOne + 2 * (running - 1),
                qPrintable(QString("%1 UDP sockets for %2 views").arg(udpSocketsOf(pid)).arg(running)),
                20000);
        }
        bob.clear();
        holder.disconnect();
        // The connections' end ends their views.
        QTRY_COMPARE_WITH_TIMEOUT(keysOf("rstIdOwner = 3"), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(udpSocketsOf(pid), udpWithOne - 2, 20000);

        // After a restart no view runs; two connections of the user ask for
        // the camera at the same moment: one view runs, the other is told.
        QCOMPARE(run.stop(), 0);
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted() && ServerRun::waitListening(port), run.standardError());
        const qint64 restarted = run.process().processId();
        int udpWithNone = 0;
        {
            // Once the camera has a picture again, its view ends with its
            // connection: the row names none again, as after the restart.
            WireTestClient probe;
            QVERIFY(probe.signIn(port, "user1"));
            QVERIFY(succeedsWithin(probe, "device_trGetSDP", liveViewOf(door, ports[2]), 60000));
            udpWithNone = udpSocketsOf(restarted) - 2;
        }
        QTRY_COMPARE_WITH_TIMEOUT(keysOf(QString("id = %1").arg(door)), 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(udpSocketsOf(restarted), udpWithNone, 20000);
        WireTestClient one, two;
        QVERIFY(one.signIn(port, "user1"));
        QVERIFY(two.signIn(port, "user1"));
        QVERIFY(SimultaneousSend::send({&one, &two},
                                       {{liveViewOf(door, ports[0])}, {liveViewOf(door, ports[1])}}));
        for (WireTestClient* client : {&one, &two})
        {
            DTO answer;
            QVERIFY(client->waitForFn("device_saGetSDP", &answer, 60000));
            QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        }
        QTRY_COMPARE_WITH_TIMEOUT(toldReplaced(one, door) + toldReplaced(two, door), 1, 20000);
        QCOMPARE(keysOf(QString("id = %1").arg(door)), 1);
        QTRY_COMPARE_WITH_TIMEOUT(udpSocketsOf(restarted), udpWithNone + 2, 20000);
        QCOMPARE(run.stop(), 0);
    }

    // Camera pipelines: two per user and five for the server here, whose
    // two example cameras run two of them from the start. A camera
    // beyond them is refused, whether added or switched on; one that is off,
    // or that shares a running pipeline, costs none and is taken; a removed
    // camera frees its pipeline.
    void cameraPipelinesStayWithinTheirCaps()
    {
        ServerRun run;
        QVERIFY(run.valid());
        run.writeSettings({{"limits/pipelinesPerUser", 2}, {"limits/pipelinesPerServer", 5}});
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QCOMPARE(dbScalar(run, "SELECT COUNT(DISTINCT ctxProducerKey) FROM device WHERE id > 1 AND "
                               "ctxProducerKey IS NOT NULL AND ctxProducerKey <> ''")
                     .toInt(),
                 2);
        const int rtspType = rtspTypeOf(run);
        QVERIFY(rtspType > 0);
        const auto camera = [rtspType](const QString& path, bool enabled)
        { return cameraOn(rtspType, path, enabled); };
        const auto idOf = [](const DTO& answer)
        { return answer.value("entry").toObject().value("id").toVariant().toLongLong(); };

        WireTestClient bob, other, third;
        QVERIFY(bob.signIn(port, "user1"));
        QVERIFY(other.signIn(port, "user2"));
        QVERIFY(third.signIn(port, "user3"));
        const DTO first = bob.ask("device_trCreate", camera("b1", true));
        QCOMPARE(first.value("RES"), QJsonValue(true));
        QCOMPARE(bob.ask("device_trCreate", camera("b2", true)).value("RES"), QJsonValue(true));
        QVERIFY(refused(bob.ask("device_trCreate", camera("b3", true))));
        // The same source as a running camera: its pipeline is shared.
        const DTO shared = bob.ask("device_trCreate", camera("b1", true));
        QCOMPARE(shared.value("RES"), QJsonValue(true));
        const DTO off = bob.ask("device_trCreate", camera("b4", false));
        QCOMPARE(off.value("RES"), QJsonValue(true));
        const QJsonObject switchOn{{"id", idOf(off)}, {"enabled", true}};
        QVERIFY(refused(bob.ask("device_trUpdate", DTO{{"values", switchOn}})));

        // The server's last free pipeline goes to another user; then it is full.
        QCOMPARE(other.ask("device_trCreate", camera("o1", true)).value("RES"), QJsonValue(true));
        QVERIFY(refused(third.ask("device_trCreate", camera("t1", true))));
        // At the server's cap a camera still moves to another source: the
        // pipeline of its old source, which no other camera holds, ends.
        const qlonglong b2 =
            dbScalar(run, "SELECT id FROM device WHERE rstIdOwner = 3 AND deviceName = 'b2'").toLongLong();
        QVERIFY(b2 > 1);
        const DTO moved =
            bob.ask("device_trUpdate",
                    DTO{{"values", QJsonObject{{"id", b2}, {"source", "rtsp://127.0.0.1:9/b2-moved"}}}});
        QVERIFY2(moved.value("RES") == QJsonValue(true), moved.data().constData());
        QCOMPARE(dbScalar(run,
                          "SELECT COUNT(DISTINCT ctxProducerKey) FROM device WHERE id > 1 AND enabled AND "
                          "ctxProducerKey IS NOT NULL AND ctxProducerKey <> ''")
                     .toInt(),
                 5);
        QVERIFY(refused(third.ask("device_trCreate", camera("t1", true))));

        // One of Bob's cameras goes: its pipeline ends, and his camera that
        // was off can run.
        for (const DTO& created : {first, shared})
            QCOMPARE(
                bob.ask("device_trRemove", DTO{{"values", QJsonObject{{"id", idOf(created)}}}}).value("RES"),
                QJsonValue(true));
        QVERIFY(succeedsWithin(bob, "device_trUpdate", DTO{{"values", switchOn}}));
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
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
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
                       [&](int i) {
                           return DTO{{"searchUuid", keys[i]}, {"command", "begin"}};
                       }));
        const Outcome bobs = collect(bob, "searchDevices_saSearch", 200);
        QCOMPARE(bobs.ok, 1);
        QCOMPARE(bobs.refused, 199);
        const DTO second =
            other.ask("searchDevices_trSearch",
                      DTO{{"searchUuid", QUuid::createUuid().toString()}, {"command", "begin"}});
        QCOMPARE(second.value("RES"), QJsonValue(true));
        const DTO full = third.ask("searchDevices_trSearch",
                                   DTO{{"searchUuid", QUuid::createUuid().toString()}, {"command", "begin"}});
        QCOMPARE(full.value("ERRCODE").toInt(), 4000);
        QVERIFY2(procStatus(pid, "Threads") - threadsBefore <= 12,
                 qPrintable(QString::number(procStatus(pid, "Threads") - threadsBefore)));

        // Bob ends his search; once it has ended he may begin another.
        QCOMPARE(
            bob.ask("searchDevices_trSearch", DTO{{"searchUuid", keys[0]}, {"command", "stop"}}).value("RES"),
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
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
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
        QCOMPARE(
            third.ask("telegramSettings_trUpdate", DTO{{"values", QJsonObject{{"forWhiteUpdate", true}}}})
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

    // A client asks for hundreds of large lists in one frame and reads
    // nothing: the server stops taking its requests once the write queue is
    // above its limit (lowered here), its memory stays bounded, the other
    // users are served, and the connection ends when the queue stays full.
    void unreadAnswersKeepTheServerBounded()
    {
        constexpr int Requests = 400;
        constexpr qint64 QueueLimit = 4 * 1024 * 1024;
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings(
            {{"server/writeQueueLimitBytes", QueueLimit}, {"server/writeStallTimeoutMs", 3000}});
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QCOMPARE(run.stop(), 0);
        QVERIFY(addPasswordRows(run.path("var/lib/vexoDMS/main.db"), 1000));
        VERIFY_TOLD(run.startQuietOn(port) && ServerRun::waitListening(port), run.standardError());
        const qint64 pid = run.process().processId();

        // One list read in full first: the server's own working memory for
        // building an answer is in the baseline.
        qint64 answerBytes = 0;
        {
            WireTestClient warmUp;
            QVERIFY(warmUp.signIn(port, "admin"));
            const DTO list = warmUp.ask("devicePassword_trGetList");
            QVERIFY2(list.value("entries").toArray().size() >= 1000, list.data().left(300).constData());
            answerBytes = VexoCore::WireFrame::encode(VexoCore::WireFrame::arrayText(list)).size();
        }
        WireTestClient other;
        QVERIFY(other.signIn(port, "user1"));
        const qint64 peakBefore = procStatus(pid, "VmHWM");

        NonReader flood;
        QVERIFY(flood.connectTo(port));
        // The sign-in, then (a frame before sign-in holds a few KiB) the requests.
        QVERIFY(flood.send(VexoCore::WireFrame::encode(VexoCore::WireFrame::arrayText(
            DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", WireTestClient::emptyPwdHash()}}))));
        const QList<DTO> messages = burst("devicePassword_trGetList", Requests,
                                          [](int i) {
                                              return DTO{{"_receiver", i}};
                                          });
        QList<SpDto> shared;
        for (const DTO& m : messages)
            shared << std::make_shared<DTO>(m);
        QVERIFY(flood.send(VexoCore::WireFrame::encode(VexoCore::WireFrame::arrayText(shared))));

        // Either the server paused that connection, or it has answered everything.
        const QByteArray paused = "requests of this connection wait until they drain";
        QTRY_VERIFY_WITH_TIMEOUT(countIn(run, paused) > 0 || countIn(run, "to 'admin'") >= Requests, 60000);
        const qint64 grownKb = procStatus(pid, "VmHWM") - peakBefore;
        qInfo("%d unread answers of %lld bytes each; the server's peak memory grew by %lld kB", Requests,
              answerBytes, grownKb);
        QVERIFY2(grownKb * 1024 < 8 * QueueLimit, qPrintable(QString::number(grownKb)));
        QVERIFY(answerBytes * Requests > 8 * QueueLimit); // what it would have queued
        QCOMPARE(countIn(run, paused), 1);
        QVERIFY(countIn(run, "to 'admin'") < Requests);

        // Meanwhile the other users are served.
        QCOMPARE(other.ask("device_trGetList").value("RES"), QJsonValue(true));

        // The queue stays full: the server ends that connection.
        QTRY_VERIFY_WITH_TIMEOUT(countIn(run, "above the limit; ending the connection") == 1, 20000);
        QVERIFY(flood.readsToTheEnd(30000));
        QCOMPARE(other.ask("device_trGetList").value("RES"), QJsonValue(true));
        QCOMPARE(run.stop(), 0);
    }

    // The seeded users have the empty password: from another machine (here a
    // network namespace of the test) such a sign-in is refused exactly as a
    // wrong password is, with a log line saying why; a real password signs
    // in from there, and the empty one from this machine. A setting allows it.
    void emptyPasswordSignsInOnlyFromThisMachine()
    {
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable("no network namespace can be made here: " + ns.error()));
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QCOMPARE(run.stop(), 0);
        QVERIFY(setPassword(run.path("var/lib/vexoDMS/main.db"), "user2", "long enough"));
        VERIFY_TOLD(run.startQuietOn(port) && ServerRun::waitListening(port), run.standardError());
        const QString empty = WireTestClient::emptyPwdHash();

        bool closed = false;
        const DTO refused = signInFrom(ns, port, "admin", empty, &closed);
        QCOMPARE(refused.value("FN").toString(), QString("auth_saFailed"));
        QVERIFY(closed);
        const DTO wrong = signInFrom(ns, port, "user2", VexoCore::Utils::getPwdHash("wrong"), &closed);
        QCOMPARE(refused, wrong); // one refusal for both: {"FN": "auth_saFailed", "code": 10}
        QVERIFY(closed);
        QCOMPARE(
            signInFrom(ns, port, "user2", VexoCore::Utils::getPwdHash("long enough"), &closed).value("RES"),
            QJsonValue(true));

        WireTestClient local;
        QVERIFY(local.signIn(port, "admin"));
        const QRegularExpression why(
            "Sign-in of 'admin' with the empty password refused: the connection comes "
            "from '(::ffff:)?" +
            QRegularExpression::escape(ns.innerAddress().toString()) + "'");
        QTRY_VERIFY_WITH_TIMEOUT(why.match(QString::fromUtf8(logBytes(run))).hasMatch(), 20000);
        QVERIFY(!logBytes(run).contains("Sign-in of 'user2' with the empty password"));
        QCOMPARE(run.stop(), 0);
        QVERIFY(!run.settingKeys().contains("server/allowEmptyPasswordFromNetwork"));

        run.writeSettings({{"server/allowEmptyPasswordFromNetwork", true}});
        VERIFY_TOLD(run.startQuietOn(port) && ServerRun::waitListening(port), run.standardError());
        QCOMPARE(signInFrom(ns, port, "admin", empty, &closed).value("RES"), QJsonValue(true));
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
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        WireTestClient bob, admin;
        QVERIFY(bob.signIn(port, "user1"));
        QVERIFY(admin.signIn(port, "admin"));

        const QString url = QString("http://127.0.0.1:%1/internal/admin?token=abc").arg(web.port());
        for (const QString& source :
             {url, QString(url).replace("http:", "https:"), QString(url).replace("http:", "HTTP:")})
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
