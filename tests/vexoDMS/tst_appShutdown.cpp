// The media server program as a process: the shutdown request (refused for
// anyone but the administrator, an orderly stop with exit code 0 for the
// administrator, which completes a camera's running recording); neither the
// request nor a stop signal sends the local client ("admin") the notice that
// closes it (only the tray's "Stop server" does): it stays, and connects
// again once the server is back. Stops by SIGHUP and SIGTERM while a camera
// records end within the stop's bound with every recording's row final: under
// a flood of junk sign-ins beside signed-in connections that ask without
// pause, and during a database outage with a disk that answers the journal
// slowly (also a SIGTERM on top of a SIGHUP), where the journal is whole at
// the exit and the next start writes it, finishing no recording from its
// file. CORVANE_STOP_ROUNDS sets the stops of each case (1 by default).
#include "FreePort.h"
#include "Immutable.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "TestMedia.h"
#include "ToldFailure.h"
#include "WireTestClient.h"
#include "vexoCore/JsonText.h"
#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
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
        return run.waitStarted() && ServerRun::waitListening(port) && admin.signIn(port, "admin") &&
               user1.signIn(port, "user1");
    }
};

// The README's bound on a stop, from its start to the process's end, and
// the time the test may take to see the end besides (a signal read by a
// busy main thread, the exit reaped).
constexpr qint64 StopBoundMs = 35000;
constexpr qint64 SeenWithinMs = 5000;

// Stops of each case: CORVANE_STOP_ROUNDS, 1 by default (the many-stop
// check by hand sets 20).
int stopRounds()
{
    const int rounds = qEnvironmentVariableIntValue("CORVANE_STOP_ROUNDS");
    return rounds > 0 ? rounds : 1;
}

// The stop's lines of the log with their times, for the check by hand
// (CORVANE_STOP_STEPS set): where a stop's time went.
void printStopSteps(const ServerRun& run)
{
    if (!qEnvironmentVariableIsSet("CORVANE_STOP_STEPS"))
        return;
    QDir folder(run.path("var/log/vexoDMS/main"));
    QStringList lines;
    for (const QString& name : folder.entryList({"*.txt"}, QDir::Files, QDir::Name))
    {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                lines << QString::fromUtf8(line);
    }
    const int from = lines.lastIndexOf(QRegularExpression(".*Stop requested.*"));
    for (const QString& line : lines.mid(std::max(0, from)))
        if (line.contains(QRegularExpression("Stop|[Ss]topp|did not|ends|signal|journal|row write")))
            qInfo("%s", qPrintable(line.left(220)));
}

QByteArray frame(const DTO& dto)
{
    return VexoCore::WireFrame::encode(VexoCore::WireFrame::arrayText(dto));
}

// A blocking loopback connection whose reads and writes give up after 2 s.
int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    for (qint64 sent = 0; sent < bytes.size();)
    {
        const auto n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads up to the end of one frame; false when the connection ends first.
bool readFrame(int fd)
{
    QByteArray received;
    char buffer[16384];
    while (!received.contains(VexoCore::WireFrame::terminator()))
    {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        received.append(buffer, int(n));
    }
    return true;
}

// The load of a busy server: connections that sign in with junk as fast as
// the server lets them (each refused and closed), beside signed-in
// administrators that ask for the device list without pause: half read each
// answer before they ask again, the others never read one (the server's
// writes to them fill up and wait). The administrators sign in first: the
// junk comes from their address too, and once it has used up the address's
// sign-in budget the server rightly keeps every sign-in from there waiting.
// Threads of its own, on blocking sockets; ends them on destruction.
class BusyClients
{
public:
    BusyClients(quint16 port, int junkSignIns, int signedIn) : m_port(port)
    {
        for (int i = 0; i < signedIn; ++i)
            m_threads.emplace_back([this, i] { ask(i % 2 == 0); });
        {
            std::unique_lock<std::mutex> lock(m_signInMutex);
            m_signedInChanged.wait_for(lock, std::chrono::seconds(60),
                                       [this, signedIn] { return m_signedIn >= signedIn; });
        }
        for (int i = 0; i < junkSignIns; ++i)
            m_threads.emplace_back([this, i] { junk(i); });
    }
    ~BusyClients() { stop(); }
    void stop()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    int refused() const { return m_refused; }
    int answers() const { return m_answers; }
    // The most requests one connection sent without reading an answer.
    int unread() const { return m_unread; }

private:
    // A closed port (the server stopping) is tried again at a short pace.
    void pause() const { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
    void junk(int thread)
    {
        for (int n = 0; !m_stop; ++n)
        {
            const int fd = connectTo(m_port);
            if (fd < 0)
            {
                pause();
                continue;
            }
            if (sendAll(fd, frame(DTO{{"FN", "auth_trAuth"},
                                      {"sign", QString("junk-%1-%2").arg(thread).arg(n % 50)},
                                      {"SID", "junk"}})) &&
                readFrame(fd))
                ++m_refused;
            ::close(fd);
        }
    }
    void ask(bool reads)
    {
        const QByteArray signIn = frame(
            DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", VexoCore::Utils::getPwdHash(QString())}});
        const QByteArray list = frame(DTO{{"FN", "device_trGetList"}, {"_receiver", "1"}});
        bool signedIn = false;
        while (!m_stop)
        {
            const int fd = connectTo(m_port);
            if (fd < 0)
            {
                pause();
                continue;
            }
            if (sendAll(fd, signIn) && readFrame(fd))
            {
                if (!signedIn)
                {
                    std::lock_guard<std::mutex> lock(m_signInMutex);
                    ++m_signedIn;
                    m_signedInChanged.notify_all();
                }
                signedIn = true;
                if (reads)
                    while (!m_stop && sendAll(fd, list) && readFrame(fd))
                        ++m_answers;
                // Asks on while the server takes the requests (a send
                // that waits 2 s in vain is tried again), reads nothing.
                for (int unread = 0; !m_stop && !reads;)
                {
                    if (::send(fd, list.constData(), size_t(list.size()), MSG_NOSIGNAL) == list.size())
                        m_unread = std::max(m_unread.load(), ++unread);
                    else if (errno != EAGAIN && errno != EWOULDBLOCK)
                        break;
                }
            }
            ::close(fd);
        }
    }

    const quint16 m_port;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_refused{0};
    std::atomic<int> m_answers{0};
    std::atomic<int> m_unread{0};
    // Connections whose sign-in was answered (each counted once).
    std::mutex m_signInMutex;
    std::condition_variable m_signedInChanged;
    int m_signedIn = 0;
    std::vector<std::thread> m_threads;
};

// A disk that answers the server's journal slowly: strace, attached to every
// thread of the running server, holds each system call on the journal's
// files (its path and the path of its new save) for 300 ms. Detached on
// destruction (or with the server's end).
class SlowJournal
{
public:
    SlowJournal(qint64 pid, const QString& journal, const QString& trace) : m_pid(pid), m_trace(trace)
    {
        const QString strace = QStandardPaths::findExecutable("strace");
        if (strace.isEmpty())
            return;
        m_process.start(strace, {"-f", "-qq", "-p", QString::number(pid), "-o", trace, "-P", journal, "-P",
                                 journal + ".new", "-e", "inject=all:delay_enter=300000"});
        m_process.waitForStarted(10000);
    }
    ~SlowJournal()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.terminate();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    static bool available() { return !QStandardPaths::findExecutable("strace").isEmpty(); }
    // Once the server's main thread is traced.
    bool attached() const { return procStatusText(m_pid, "TracerPid").toLongLong() > 0; }
    // Once a save of the journal has begun (its new file is being made).
    bool saveBegun() const
    {
        QFile trace(m_trace);
        return trace.open(QIODevice::ReadOnly) && trace.readAll().contains("rowWrites.journal.new");
    }

private:
    qint64 m_pid;
    QString m_trace;
    QProcess m_process;
};
} // namespace

class TestAppShutdown : public QObject
{
    Q_OBJECT
    RtspTestServer camera;
    // The second camera, a process of its own: two readers of one test
    // camera at the same moment can make its RTSP library abort.
    RtspTestServer otherCamera;
    const QString connection = QUuid::createUuid().toString();

    QVariant scalar(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(connection, false));
        if (!query.exec(sql))
            qWarning() << sql << query.lastError().text();
        const QVariant value = query.next() ? query.value(0) : QVariant();
        query.finish();
        return value;
    }
    bool finalRowOf(const QString& file)
    {
        QSqlQuery query(QSqlDatabase::database(connection, false));
        query.prepare("SELECT COUNT(*) FROM archive WHERE filePath = :f AND final = 0");
        query.bindValue(":f", file);
        if (!query.exec() || !query.next())
            return false;
        const bool unfinished = query.value(0).toInt() > 0;
        query.finish();
        query.prepare("SELECT COUNT(*) FROM archive WHERE filePath = :f");
        query.bindValue(":f", file);
        return !unfinished && query.exec() && query.next() && query.value(0).toInt() > 0;
    }
    bool eventRunning()
    {
        return scalar("SELECT COUNT(*) FROM archive WHERE id > 1 AND type = 2 AND final = 0").toInt() > 0;
    }
    // What a wait for a recording shows: the camera's state, what the
    // server said of its cameras and the last lines of its logs.
    QString recordingStory(const ServerRun& run)
    {
        const QStringList cameraLines = run.mainLogMessages().filter("Camera");
        return "== the test cameras: " + camera.describe() + "; " + otherCamera.describe() +
               "\n== the server's lines of its cameras:\n" + cameraLines.mid(0, 20).join("\n") + "\n" +
               run.logTails(20);
    }
    static QStringList recordingFiles(const QString& videoBase)
    {
        QStringList files;
        for (const char* kind : {"/events", "/tmlps", "/tmlpsLong"})
        {
            QDirIterator it(videoBase + kind, {"*.flv"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        }
        return files;
    }

    // The first start makes the database; then the seeded camera 2 watches
    // the RTSP test camera (a moving ball: motion all the time) with motion
    // detection on; the other seeded camera is off, or, with two cameras,
    // watches a second test camera. Started again, with the database open
    // for the test.
    void startWithCamera(ServerRun& run, quint16& port, int cameras = 1)
    {
        // A fresh camera process for each server: what readers of the
        // servers before left in it stays out of this one's way.
        camera.stop();
        otherCamera.stop();
        QVERIFY2(camera.start(RtspTestServer::Options::small(25, false)), qPrintable(camera.errorText()));
        if (cameras > 1)
            QVERIFY2(otherCamera.start(RtspTestServer::Options::small(25, false)),
                     qPrintable(otherCamera.errorText()));
        QVERIFY(run.valid());
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.logTails(20));
        QCOMPARE(run.stop(SIGTERM), 0);
        QSqlDatabase::removeDatabase(connection);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
            db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
        }
        QSqlQuery query(QSqlDatabase::database(connection, false));
        const QString url = camera.url();
        const QString otherUrl = cameras > 1 ? otherCamera.url() : url;
        query.prepare("UPDATE device SET source = :s, deviceName = :n, enabled = :on, isDetectMotion = :on "
                      "WHERE id = :id");
        for (int id : {2, 3})
        {
            query.bindValue(":s", id == 2 ? url : otherUrl);
            query.bindValue(":n", id == 2 ? "door" : "gate");
            query.bindValue(":on", id == 2 || cameras > 1);
            query.bindValue(":id", id);
            QVERIFY(query.exec());
        }
        QVERIFY(
            query.exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE id IN (2, 3) AND id NOT "
                       "IN (SELECT device_id FROM plugin)"));
        query.finish();
        QCOMPARE(scalar("SELECT COUNT(*) FROM device WHERE enabled AND isDetectMotion").toInt(), cameras);
        restart(run, port);
    }
    void restart(ServerRun& run, quint16 port)
    {
        run.writeSettings({{"server/isFirstRun", true}}); // so that waitStarted waits for this start
        run.start();
        VERIFY_TOLD(run.waitStarted() && ServerRun::waitListening(port), run.logTails(20));
    }

private slots:
    void cleanupTestCase()
    {
        camera.stop();
        otherCamera.stop();
        QSqlDatabase::removeDatabase(connection);
    }

    void shutdownRefusedForOthersAndOrderlyForTheAdministrator()
    {
        RunningServer server;
        VERIFY_TOLD(server.start(), server.run.standardError());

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

        // The administrator: no answer and no stop notice to anyone; the
        // connections end and the process ends in order with 0.
        server.admin.clearReceived();
        server.user1.clearReceived();
        server.admin.send(DTO{{"FN", "app_trShutdownServer"}, {"_receiver", "4"}});
        QVERIFY(server.admin.waitForDisconnected());
        QCOMPARE(server.run.waitExit(), 0);
        for (const DTO& m : server.admin.messages())
            QVERIFY2(m.value("FN").toString() != "app_saShutdownServer" &&
                         m.value("FN").toString() != "app_srStopClient",
                     m.data().constData());
        for (const DTO& m : server.user1.messages())
            QVERIFY2(m.value("FN").toString() != "app_srStopClient", m.data().constData());

        const QStringList log = server.run.mainLogMessages();
        QVERIFY(log.contains("Stop requested: app_trShutdownServer from 'admin'"));
        VERIFY_TOLD(!server.run.standardError().contains("terminate"), server.run.standardError());
    }

    // SIGTERM and SIGINT (Ctrl-C) stop in order with 0 and close no client:
    // the connections just end.
    void stopSignalLeavesTheClientsOpen_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("reason");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    }
    void stopSignalLeavesTheClientsOpen()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, reason);
        RunningServer server;
        VERIFY_TOLD(server.start(), server.run.standardError());
        QCOMPARE(server.run.stop(signalNumber), 0);
        QVERIFY(server.admin.waitForDisconnected());
        QVERIFY(server.user1.waitForDisconnected());
        for (WireTestClient* client : {&server.admin, &server.user1})
            for (const DTO& m : client->messages())
                QVERIFY2(m.value("FN").toString() != "app_srStopClient", m.data().constData());
        QVERIFY(server.run.mainLogMessages().contains("Stop requested: " + reason));
    }

    void shutdownCompletesARunningRecording()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings({{"server/port", port}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QCOMPARE(run.stop(SIGTERM), 0);

        // A camera of the administrator reading a clip of a moving square,
        // with motion detection on.
        const QString clip = run.path("square.mp4");
        QString error;
        QVERIFY2(PipelineTest::TestMedia::movingSquareClip(clip, 640, 360, 25, 60, &error),
                 qPrintable(error));
        const QString name = QUuid::createUuid().toString();
        auto exec = [&name](const QString& sql)
        {
            QSqlQuery q(QSqlDatabase::database(name));
            if (!q.exec(sql))
                qWarning() << sql << q.lastError().text();
            return q;
        };
        auto scalar = [&exec](const QString& sql)
        {
            QSqlQuery q = exec(sql);
            const QVariant value = q.next() ? q.value(0) : QVariant();
            q.finish();
            return value;
        };
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
        }
        exec("INSERT INTO deviceType (code, name) VALUES (4, 'Video file')");
        exec(QString("INSERT INTO device (rstIdOwner, rstIdDeviceType, deviceName, uid, source, enabled, "
                     "isDetectMotion) SELECT 2, id, 'square', 'square-uid', '%1', 1, 1 FROM deviceType "
                     "WHERE code = 4")
                 .arg(clip));
        exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE deviceName = 'square'");

        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        // An event recording runs: its row is there, not final yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            scalar("SELECT COUNT(*) FROM archive WHERE id > 1 AND type = 2 AND final = 0").toInt() == 1,
            60000);
        QTest::qWait(2000);

        admin.send(DTO{{"FN", "app_trShutdownServer"}});
        QVERIFY(admin.waitForDisconnected());
        QCOMPARE(run.waitExit(), 0);

        QSqlQuery rows = exec("SELECT filePath, final, duration FROM archive WHERE id > 1 AND type = 2");
        QVERIFY(rows.next());
        const QString file = rows.value(0).toString();
        QVERIFY2(rows.value(1).toBool(), qPrintable(file));
        QVERIFY(rows.value(2).toLongLong() > 0);
        QVERIFY(!rows.next());
        rows.finish();
        // The recording was closed: the file plays to its end.
        const QJsonObject probe = PipelineTest::TestMedia::probe(file);
        QVERIFY2(probe.value("format").toObject().value("duration").toString().toDouble() > 1.0,
                 qPrintable(file));
        QSqlDatabase::database(name).close();
        QSqlDatabase::removeDatabase(name);
    }

    // SIGHUP and SIGTERM while a camera records, under a flood of junk
    // sign-ins with signed-in connections asking without pause: each stop
    // ends the process with 0 within the bound, every row final and no
    // journal left (the database took every write).
    void stopsUnderAFloodEndInBound_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void stopsUnderAFloodEndInBound()
    {
        QFETCH(int, signalNumber);
        ServerRun run;
        quint16 port = 0;
        startWithCamera(run, port);
        if (QTest::currentTestFailed())
            return;
        const QString journal = run.path("var/lib/vexoDMS/rowWrites.journal");
        for (int round = 0; round < stopRounds(); ++round)
        {
            if (round > 0)
                restart(run, port);
            if (QTest::currentTestFailed())
                return;
            BusyClients clients(port, 4, 4);
            TRY_VERIFY_TOLD(clients.refused() > 0 && clients.answers() > 0 && clients.unread() > 1000 &&
                                eventRunning(),
                            QString("%1 junk sign-ins refused, %2 answers, %3 requests unread, an event %4\n")
                                    .arg(clients.refused())
                                    .arg(clients.answers())
                                    .arg(clients.unread())
                                    .arg(eventRunning() ? "recording" : "not recording") +
                                recordingStory(run),
                            120000);
            QElapsedTimer stop;
            stop.start();
            ::kill(pid_t(run.process().processId()), signalNumber);
            const int exitCode = run.waitExit(int(StopBoundMs) + 60000);
            const qint64 took = stop.elapsed();
            clients.stop();
            printStopSteps(run);
            qInfo(
                "stop %d: %s, exit code %d after %lld ms (%d junk sign-ins refused, %d answers, %d requests "
                "unread)",
                round + 1, QTest::currentDataTag(), exitCode, took, clients.refused(), clients.answers(),
                clients.unread());
            VERIFY_TOLD(exitCode == 0, run.logTails(40));
            VERIFY_TOLD(took <= StopBoundMs + SeenWithinMs, run.logTails(60));
            QCOMPARE(scalar("SELECT COUNT(*) FROM archive WHERE id > 1 AND final = 0").toInt(), 0);
            QVERIFY(!QFile::exists(journal));
            QVERIFY(!QFile::exists(journal + ".new"));
        }
    }

    // Two cameras record; the database refuses writes (its files made
    // unwritable) and the disk answers the journal slowly; the stop signal
    // comes as a save of the journal has begun (a SIGTERM on top of the SIGHUP once the stop runs).
    // The process ends with 0 within the bound, the journal whole and in
    // place (no new save left beside it), and the next start writes its
    // rows: every recording of the run has its row final, none is finished
    // from its file and no file is without a row.
    void stopDuringAnOutageKeepsTheJournalWhole_data()
    {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP};
        QTest::newRow("SIGHUP, then SIGTERM") << QList<int>{SIGHUP, SIGTERM};
    }
    void stopDuringAnOutageKeepsTheJournalWhole()
    {
        QFETCH(QList<int>, signalNumbers);
        if (!SlowJournal::available())
            QSKIP("strace is not installed (scripts/packages.txt lists it)");
        ServerRun run;
        quint16 port = 0;
        startWithCamera(run, port, 2);
        if (QTest::currentTestFailed())
            return;
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        const QString db = run.path("var/lib/vexoDMS/main.db");
        const QString journal = run.path("var/lib/vexoDMS/rowWrites.journal");
        for (int round = 0; round < stopRounds(); ++round)
        {
            const qint64 pid = run.process().processId();
            // The recording handler writes this start's rows (its database
            // connection is open) before the database goes.
            TRY_VERIFY_TOLD(eventRunning(), recordingStory(run), 120000);
            Immutable readOnly({db, db + "-journal"});
            QVERIFY(readOnly.isOn());
            SlowJournal slow(pid, journal, run.path(QString("strace-%1.txt").arg(round)));
            TRY_VERIFY_TOLD(slow.attached(), run.logTails(10), 30000);
            // The camera's stream breaks off: the recordings end, a row
            // write is refused and the save of the journal that keeps it
            // has begun.
            QVERIFY2(camera.restart(), qPrintable(camera.describe()));
            QVERIFY2(otherCamera.restart(), qPrintable(otherCamera.describe()));
            TRY_VERIFY_TOLD(slow.saveBegun(), run.logTails(20), 180000);
            QElapsedTimer stop;
            stop.start();
            ::kill(pid_t(pid), signalNumbers.first());
            if (signalNumbers.size() > 1)
            {
                // The second signal comes while the stop runs.
                TRY_VERIFY_TOLD(run.mainLogMessages().contains("Stopping recordings") ||
                                    run.process().state() == QProcess::NotRunning,
                                run.logTails(20), 60000);
                ::kill(pid_t(pid), signalNumbers.at(1));
            }
            const int exitCode = run.waitExit(int(StopBoundMs) + 60000);
            const qint64 took = stop.elapsed();
            printStopSteps(run);
            qInfo("stop %d: %s, exit code %d after %lld ms", round + 1, QTest::currentDataTag(), exitCode,
                  took);
            VERIFY_TOLD(exitCode == 0, run.logTails(40));
            VERIFY_TOLD(took <= StopBoundMs + SeenWithinMs, run.logTails(60));
            readOnly.release();
            const QStringList log = run.mainLogMessages();
            // The recordings' steps end within their bounds: no save of the
            // journal is spent on a notification the next one replaces.
            for (const char* step : {"recordings did not stop", "recording handler did not stop"})
                QVERIFY2(log.filter(step).isEmpty(), qPrintable(log.filter("did not stop").join("\n")));
            if (signalNumbers.size() > 1)
                QVERIFY2(!log.filter("more stop signals came while the server stopped").isEmpty(),
                         qPrintable(log.mid(log.size() - 40).join("\n")));
            // Whole and in place: the waiting writes, as the server reads them.
            QVERIFY2(!QFile::exists(journal + ".new"), qPrintable(log.filter("journal").join("\n")));
            QFile saved(journal);
            QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(log.filter("journal").join("\n")));
            const QByteArray text = saved.readAll();
            saved.close();
            const QJsonDocument entries = VexoCore::JsonText::parse(text);
            QVERIFY2(entries.isArray() && !entries.array().isEmpty(), text.constData());

            const QStringList files = recordingFiles(videoBase);
            restart(run, port);
            if (QTest::currentTestFailed())
                return;
            // Its log up to the start-up's clean-ups (written out every 2 s).
            QStringList startLog;
            TRY_VERIFY_TOLD(
                (startLog = run.mainLogMessages().mid(log.size())).contains("DB tables successfully inited"),
                run.logTails(20), 30000);
            QVERIFY2(!startLog.filter("kept in the journal of an earlier run, was written").isEmpty(),
                     qPrintable(startLog.filter("journal").join("\n")));
            QVERIFY2(startLog.filter("Unfinished recording finished from its file").isEmpty(),
                     qPrintable(startLog.filter("Unfinished recording").join("\n")));
            QVERIFY2(startLog.filter("Recording file without a row kept").isEmpty(),
                     qPrintable(startLog.filter("without a row").join("\n")));
            for (const QString& file : files)
                QVERIFY2(finalRowOf(file), qPrintable(file));
            QVERIFY(!QFile::exists(journal));
        }
        QCOMPARE(run.stop(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestAppShutdown)
#include "tst_appShutdown.moc"
