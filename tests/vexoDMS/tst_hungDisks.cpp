// The media server beside disks that stop answering (a network share whose
// server is gone), through the real program: each disk is a pass-through
// FUSE mount (HungMount) whose file system is stopped, so that every call
// on it waits. The archive folder's disk stops answering during an event:
// the server says so, the default folder stands in (a camera switched on
// then records there), sign-in and lists are answered, SIGTERM ends the
// process with 0 within the stop's bound, and once the disk answers again
// the next start's rows agree with the files. A stop step never returns
// while the settings file's disk does not answer: the stop's watch ends the
// process with 0 within its bound, the settings' write not waited for past
// its own; so does a main thread that waits for good when the signal
// comes.
#include "ArchiveAudit.h"
#include "FreePort.h"
#include "HungMount.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
// The stop's bound from its start to the process's end (the README's 35 s),
// the end's own bound past it when a disk does not answer (10 s), and the
// time the test may take to see the end besides.
constexpr qint64 StopBoundMs = 35000;
constexpr qint64 EndBoundMs = 10000;
constexpr qint64 SeenWithinMs = 5000;

// As root, the test's mounts stay in a mount namespace of its own (and of
// the programs it starts), whatever happens to the test.
void privateMountsWhenRoot()
{
    static const bool done =
        ::geteuid() != 0 ||
        (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
    if (!done)
        qWarning("the test's mounts are not kept in a namespace of their own");
}

// Sends SIGTERM and waits, up to timeoutMs, until the server has ended: its
// last line written or the process gone. A thread of it may wait in the kernel on a call the
// stopped file system had already taken (it cannot be cut short): the
// process then ends only once the file system answers, which the test
// lets it do after this. The time waited, or -1.
qint64 stopAndWaitForTheEnd(ServerRun& run, qint64 timeoutMs)
{
    const qint64 pid = run.process().processId();
    const auto lastLines = [&run]
    { return run.mainLogMessages().filter("The process ends with exit code").size(); };
    const int earlier = lastLines(); // of the starts before
    QElapsedTimer waited;
    waited.start();
    if (::kill(pid_t(pid), SIGTERM) != 0)
        return -1;
    const bool ended = QTest::qWaitFor(
        [&]
        {
            return run.process().state() == QProcess::NotRunning ||
                   procStatusText(pid, "State").startsWith('Z') || lastLines() > earlier;
        },
        int(timeoutMs));
    qInfo("the server %s %lld ms after SIGTERM", ended ? "ended" : "had not ended", waited.elapsed());
    return ended ? waited.elapsed() : -1;
}

// The media server with its database open beside it; lives in the test's
// thread, owned by the test function.
class Rig
{
public:
    explicit Rig(const QString& program = QString(CORVANE_BINARY_DIR) + "/bin/corvane")
        : run(program), m_connection(QUuid::createUuid().toString())
    {
    }
    ~Rig()
    {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }

    // The first start makes the database and the settings; empty when done.
    QString firstStart(const QVariantMap& settings = QVariantMap())
    {
        if (!run.valid())
            return "no server program";
        QVariantMap values = settings;
        values.insert("server/port", port);
        run.writeSettings(values);
        run.process().setStandardOutputFile(QProcess::nullDevice());
        run.start();
        if (!run.waitStarted() || !ServerRun::waitListening(port))
            return "the first start did not complete: " + run.logTails(20);
        const int code = run.stop();
        return code == 0 ? QString() : QString("the first start ended with %1").arg(code);
    }

    bool openDb()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_connection);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        return db.open();
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection); }
    bool exec(const QString& sql, const QVariantMap& values = QVariantMap())
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (auto it = values.begin(); it != values.end(); ++it)
            q.bindValue(it.key(), it.value());
        if (!q.exec())
            qWarning() << sql << q.lastError().text();
        return q.isActive();
    }

    bool start()
    {
        run.writeSettings({{"server/isFirstRun", true}}); // so that waitStarted waits for this start
        run.start();
        return run.waitStarted() && ServerRun::waitListening(port);
    }

    // The newest running event row of the device whose file lies below the
    // folder and holds some video: its id, or 0.
    qlonglong runningEvent(int device, const QString& below) const
    {
        QSqlQuery q(db());
        q.prepare("SELECT id, filePath FROM archive WHERE type = 2 AND final = 0 AND rstIDDevice = :d "
                  "ORDER BY id DESC");
        q.bindValue(":d", device);
        if (!q.exec() || !q.next())
            return 0;
        const QString file = q.value(1).toString();
        return QDir::cleanPath(file).startsWith(QDir::cleanPath(below) + "/") && QFileInfo(file).size() > 2048
                   ? q.value(0).toLongLong()
                   : 0;
    }

    ServerRun run;
    const quint16 port = freeTcpPort();

private:
    QString m_connection;
};

bool answered(const DTO& answer)
{
    return answer.value("RES").toBool();
}
} // namespace

class TestHungDisks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!HungMount::available())
            QSKIP("bindfs or /dev/fuse is missing (scripts/packages.txt lists bindfs)");
        privateMountsWhenRoot();
    }

    // Camera 2 records an event into the archive folder on a disk that then
    // stops answering. An error line says the folder does not answer and
    // the default folder stands in; sign-in and lists are answered; camera
    // 3, switched on then, records its event in the stand-in. The disk
    // answers again: the folder is taken back; it stops answering again:
    // left again, and SIGTERM then ends the process with 0 within the
    // stop's bound (the steps' own). With the disk answering
    // again, the next start finishes the event cut off there from its file:
    // the rows of both folders agree with the files.
    void archiveFolderStopsAnsweringDuringAnEvent()
    {
        RtspTestServer camera;
        RtspTestServer otherCamera;
        QVERIFY2(camera.start(RtspTestServer::Options::small(25, false)), qPrintable(camera.errorText()));
        QVERIFY2(otherCamera.start(RtspTestServer::Options::small(25, false)),
                 qPrintable(otherCamera.errorText()));
        Rig rig;
        const QString disk = rig.run.path("disk");
        const QString drive = rig.run.path("drive");
        const QString folder = drive + "/archive";
        const QString fallback = QDir::cleanPath(rig.run.path("VideoArchive"));
        QVERIFY(QDir().mkpath(disk + "/archive") && QDir().mkpath(drive));
        // Destroyed before the server: its calls on the mount are let go.
        HungMount mount;
        QVERIFY2(mount.mount(disk, drive), qPrintable(mount.errorText()));
        const QString first = rig.firstStart({{"generalSettings/videoBasePath", folder}});
        VERIFY_TOLD(first.isEmpty(), first);
        QVERIFY(rig.openDb());
        QVERIFY(rig.exec("UPDATE device SET source = :s, enabled = :on, isDetectMotion = 1 WHERE id = :id",
                         {{":s", camera.url()}, {":on", 1}, {":id", 2}}));
        QVERIFY(rig.exec("UPDATE device SET source = :s, enabled = :on, isDetectMotion = 1 WHERE id = :id",
                         {{":s", otherCamera.url()}, {":on", 0}, {":id", 3}}));
        QVERIFY(rig.exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE id IN (2, 3) AND id NOT "
                         "IN (SELECT device_id FROM plugin)"));
        VERIFY_TOLD(rig.start(), rig.run.logTails(20));
        WireTestClient admin;
        QVERIFY(admin.signIn(rig.port, "admin"));
        TRY_VERIFY_TOLD(rig.runningEvent(2, folder) > 0, rig.run.logTails(20), 120000);

        QVERIFY(mount.stopAnswering());
        const QString said =
            QString(
                "E The archive folder '%1' is unusable (it does not answer: a look at it has had no answer "
                "for 5 s): recordings go to '%2'")
                .arg(folder, fallback);
        TRY_VERIFY_TOLD(
            rig.run.mainLogLines().filter(said).size() == 1,
            rig.run.mainLogLines().filter("archive folder").join("\n") + "\n" + rig.run.logTails(20), 60000);

        // Sign-in and lists are answered meanwhile.
        WireTestClient user1;
        QVERIFY(user1.signIn(rig.port, "user1"));
        QVERIFY(answered(user1.ask("archive_trGetList", DTO{{"_receiver", "1"}})));
        QVERIFY(answered(admin.ask("device_trGetList", DTO{{"_receiver", "2"}})));
        QVERIFY(answered(admin.ask("archive_trGetList", DTO{{"_receiver", "3"}})));
        // Another camera records in the stand-in.
        QVERIFY(answered(
            admin.ask("device_trUpdate", DTO{{"values", QJsonObject{{"id", 3}, {"enabled", true}}}})));
        TRY_VERIFY_TOLD(rig.runningEvent(3, fallback) > 0, rig.run.logTails(20), 120000);

        // The disk answers again: the folder is taken back; then it stops
        // answering once more, and is left again.
        QVERIFY(mount.answer());
        const QString back = QString("I The archive folder '%1' is usable again").arg(folder);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(back).size() == 1, rig.run.logTails(20), 60000);
        QVERIFY(mount.stopAnswering());
        TRY_VERIFY_TOLD(
            rig.run.mainLogLines().filter(said).size() == 2,
            rig.run.mainLogLines().filter("archive folder").join("\n") + "\n" + rig.run.logTails(20), 60000);

        const qint64 took = stopAndWaitForTheEnd(rig.run, StopBoundMs + SeenWithinMs + 60000);
        QVERIFY(mount.answer());
        const int exitCode = rig.run.waitExit(60000);
        VERIFY_TOLD(exitCode == 0, rig.run.logTails(40));
        VERIFY_TOLD(took >= 0 && took <= StopBoundMs + SeenWithinMs,
                    QString("ended after %1 ms\n").arg(took) + rig.run.logTails(40));
        // The steps ended it within their own bound: every step waited on
        // the disk within its bound, none for good on the main thread.
        const QStringList log = rig.run.mainLogMessages();
        QVERIFY2(!log.filter("SIGTERM was sent by").isEmpty(), qPrintable(rig.run.logTails(40)));
        QVERIFY2(log.filter("The stop has not ended within").isEmpty(), qPrintable(rig.run.logTails(40)));

        // The disk answers: the next start finishes what was cut off there.
        VERIFY_TOLD(rig.start(), rig.run.logTails(20));
        QCOMPARE(rig.run.stop(), 0);
        QStringList problems;
        for (const QString& base : {folder, fallback})
            problems << ArchiveAudit(base).problems(rig.db(), rig.run.mainLogMessages());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QVERIFY(rig.runningEvent(2, folder) == 0);
    }

    // A stop whose last step never returns (a program over the server
    // library with such a step, which changed a setting first) while the
    // settings file's disk does not answer: the stop's watch ends the
    // process with 0 within its bound and the end's, and the end does not
    // wait for the settings' write past its own bound: its last line is
    // written.
    void stopStepThatNeverReturnsEndsWithinTheBound()
    {
        Rig rig(CORVANE_HANGING_STOP_PROGRAM);
        const QString first = rig.firstStart();
        // Its first stop too is ended by the watch.
        VERIFY_TOLD(first.isEmpty(), first);
        HungMount settings;
        const QString folder = rig.run.path("etc");
        QVERIFY(QDir().rename(folder, folder + ".disk") && QDir().mkpath(folder));
        QVERIFY2(settings.mount(folder + ".disk", folder), qPrintable(settings.errorText()));
        VERIFY_TOLD(rig.start(), rig.run.logTails(20));
        WireTestClient admin;
        QVERIFY(admin.signIn(rig.port, "admin"));

        QVERIFY(settings.stopAnswering());
        const qint64 took = stopAndWaitForTheEnd(rig.run, StopBoundMs + EndBoundMs + SeenWithinMs + 60000);
        QVERIFY(settings.answer());
        const int exitCode = rig.run.waitExit(60000);
        VERIFY_TOLD(exitCode == 0, rig.run.logTails(40));
        VERIFY_TOLD(took >= 0 && took <= StopBoundMs + EndBoundMs + SeenWithinMs,
                    QString("ended after %1 ms\n").arg(took) + rig.run.logTails(40));
        const QStringList log = rig.run.mainLogMessages();
        QVERIFY2(!log.filter("Stopping a step that never returns").isEmpty(),
                 qPrintable(rig.run.logTails(40)));
        QVERIFY2(!log.filter("The stop has not ended within 35000 ms").isEmpty(),
                 qPrintable(rig.run.logTails(40)));
        QVERIFY2(!log.filter("The settings file's write goes on without a wait").isEmpty(),
                 qPrintable(rig.run.logTails(40)));
        QCOMPARE(log.filter("The process ends with exit code 0").size(), 2);
    }

    // The main thread waits for good (as on a disk that does not answer)
    // when SIGTERM comes: the signal is still logged, and the stop's watch
    // ends the process with 0 within its bound, though no step ran.
    void mainThreadThatWaitsForGoodStillStops()
    {
        Rig rig(CORVANE_HANGING_STOP_PROGRAM);
        const QString first = rig.firstStart();
        VERIFY_TOLD(first.isEmpty(), first);
        rig.run.process().setArguments({"--main-thread-waits"});
        VERIFY_TOLD(rig.start(), rig.run.logTails(20));
        TRY_VERIFY_TOLD(rig.run.mainLogMessages().contains("The main thread waits for good"),
                        rig.run.logTails(20), 60000);
        const int stopsBefore = rig.run.mainLogMessages().filter("Stop requested").size();

        const qint64 took = stopAndWaitForTheEnd(rig.run, StopBoundMs + EndBoundMs + SeenWithinMs + 60000);
        const int exitCode = rig.run.waitExit(60000);
        VERIFY_TOLD(exitCode == 0, rig.run.logTails(40));
        VERIFY_TOLD(took >= 0 && took <= StopBoundMs + EndBoundMs + SeenWithinMs,
                    QString("ended after %1 ms\n").arg(took) + rig.run.logTails(40));
        const QStringList log = rig.run.mainLogMessages();
        QVERIFY2(!log.filter("SIGTERM was sent by").isEmpty(), qPrintable(rig.run.logTails(40)));
        QCOMPARE(log.filter("Stop requested").size(), stopsBefore);
        QVERIFY2(!log.filter("The stop has not ended within 35000 ms").isEmpty(),
                 qPrintable(rig.run.logTails(40)));
    }
};

QTEST_GUILESS_MAIN(TestHungDisks)
#include "tst_hungDisks.moc"
