// The archive folder on a drive of its own, through the real program: a
// drive that is not mounted at start, mounted and unmounted while a camera
// records (a bind mount in the test's own mount namespace), swapped for
// another archive's drive (also with the kept identity lost), the folder
// replaced by a copy of itself (also during an event), a kill followed by a
// start with the drive away, an older install's unmarked drive away, marks
// that are not whole (each said as found), a stand-in on a full disk, and a
// folder that comes back on a nearly full small disk (a tmpfs). The server
// knows its folder by the identity in the folder's mark.
// Mounting needs root: the suite skips without it.
#include "ArchiveAudit.h"
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "TestMedia.h"
#include "ToldFailure.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QUuid>
#include <QtTest>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using PipelineTest::RtspTestServer;
using PipelineTest::TestMedia;

namespace
{
// The test's mounts stay in a mount namespace of its own (and of the
// programs it starts), whatever happens to the test.
bool privateMounts()
{
    static const bool done =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return done;
}

bool bindMount(const QString& from, const QString& onto)
{
    return ::mount(QFile::encodeName(from).constData(), QFile::encodeName(onto).constData(), nullptr, MS_BIND,
                   nullptr) == 0;
}

bool unmount(const QString& folder)
{
    return ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH) == 0;
}

// Marks folder as the archive folder of another server (another identity).
bool markForeign(const QString& folder)
{
    QFile mark(folder + "/.corvaneArchive");
    return QDir().mkpath(folder) && mark.open(QIODevice::WriteOnly) &&
           mark.write("The media server records into this folder: keep this file with it.\n"
                      "identity: 00000000-0000-4000-8000-0000000f0e19\n") > 0;
}

// Every file below folder, relative paths, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << QDir(folder).relativeFilePath(walk.next());
    files.sort();
    return files;
}

// Everything a folder holds, hidden files too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A server in its run folder with its camera recording the continuous
// timelapse (no motion detection), and its database open beside it. Lives
// on the test's thread; the test function owns it.
class Rig
{
public:
    Rig() : m_connection(QUuid::createUuid().toString()) { m_port = freeTcpPort(); }
    ~Rig()
    {
        if (run.process().state() != QProcess::NotRunning)
            run.stop(SIGKILL);
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
        // A test that failed may have left the drive mounted.
        unmount(mountPoint);
    }

    // Starts the rig's camera: small pictures at 25 fps without sound, at
    // 600 kbps; numbered, a square that moves all the time (an event). False
    // with camera.errorText() when it does not start.
    bool startCamera(bool numbered = false)
    {
        RtspTestServer::Options options = RtspTestServer::Options::small(25, false);
        options.kbps = 600;
        options.numbered = numbered;
        return camera.start(options);
    }

    // The camera stopped and started again, so that its timelapse begins a
    // new segment: empty once that segment's file below the folder holds
    // some pictures (waited for up to 90 s), else what failed.
    QString newSegment(const QString& below)
    {
        const qlonglong last = lastRow();
        camera.stop();
        if (!camera.restart())
            return "the camera did not start again: " + camera.errorText();
        if (!QTest::qWaitFor([&] { return !recording(below, last).isEmpty(); }, 90000))
            return "no new segment below " + below + ":\n" + run.logTails(10);
        return QString();
    }

    // The first start makes the database; then the camera is set up.
    // Empty when done, else what failed.
    QString prepare(const QString& archiveFolder, bool motion = false)
    {
        run.writeSettings({{"server/port", m_port}, {"generalSettings/videoBasePath", archiveFolder}});
        run.process().setStandardOutputFile(QProcess::nullDevice());
        run.start();
        if (!run.waitStarted())
            return "the first start did not complete: " + run.logTails(20) + run.standardError();
        const int code = run.stop();
        if (code != 0)
            return QString("the first start ended with %1: %2").arg(code).arg(run.logTails(20));
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_connection);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        if (!db.open())
            return "the database did not open";
        QSqlQuery q(db);
        const bool done =
            q.prepare("UPDATE device SET source = :s, enabled = 1, isDetectMotion = :m WHERE id = 2") &&
            (q.bindValue(":s", camera.url()), q.bindValue(":m", motion ? 1 : 0), q.exec()) &&
            q.exec("UPDATE device SET enabled = 0 WHERE id = 3") &&
            q.exec("UPDATE storageSettings SET isContinuouslyRecordTmlps = 1");
        return done ? QString() : "the camera was not set up";
    }

    bool start()
    {
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        return run.waitStarted() && ServerRun::waitListening(m_port);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_connection); }

    QVariant scalar(const QString& sql) const
    {
        QSqlQuery q(db());
        const QVariant value = q.exec(sql) && q.next() ? q.value(0) : QVariant();
        q.finish();
        return value;
    }

    // The running timelapse segment's file below the folder, once it holds
    // some pictures, and newer than the row id given.
    QString recording(const QString& below, qlonglong after = 0) const
    {
        QSqlQuery q(db());
        q.prepare("SELECT filePath FROM archive WHERE type = 3 AND final = 0 AND id > :id ORDER BY id DESC");
        q.bindValue(":id", after);
        const QString file = q.exec() && q.next() ? q.value(0).toString() : QString();
        return QDir::cleanPath(file).startsWith(QDir::cleanPath(below) + "/tmlpsLong/") &&
                       QFileInfo(file).size() > 2048
                   ? file
                   : QString();
    }

    // The newest unfinished row of the type whose file lies below the
    // folder and holds some video: its id, or 0.
    qlonglong openRow(int type, const QString& below) const
    {
        QSqlQuery q(db());
        q.prepare("SELECT id, filePath FROM archive WHERE type = :t AND final = 0 ORDER BY id DESC");
        q.bindValue(":t", type);
        if (!q.exec() || !q.next())
            return 0;
        const QString file = q.value(1).toString();
        return QDir::cleanPath(file).startsWith(QDir::cleanPath(below) + "/") && QFileInfo(file).size() > 2048
                   ? q.value(0).toLongLong()
                   : 0;
    }

    // The row's "final", -1 when it is gone.
    int finalOf(qlonglong id) const
    {
        const QVariant value = scalar(QString("SELECT final FROM archive WHERE id = %1").arg(id));
        return value.isValid() ? value.toInt() : -1;
    }

    qlonglong lastRow() const { return scalar("SELECT COALESCE(MAX(id), 0) FROM archive").toLongLong(); }

    // The rows whose files are not there, one text each.
    QStringList rowsWithoutFiles() const
    {
        QStringList missing;
        QSqlQuery q(db());
        q.exec("SELECT filePath FROM archive WHERE id > 1");
        while (q.next())
            if (!QFileInfo(q.value(0).toString()).isFile())
                missing << q.value(0).toString();
        return missing;
    }

    // The rows whose files lie below the folder, however the path is spelt.
    int rowsBelow(const QString& folder) const
    {
        QSqlQuery q(db());
        if (!q.exec("SELECT filePath FROM archive WHERE id > 1"))
            return -1;
        int count = 0;
        while (q.next())
            count += QDir::cleanPath(q.value(0).toString()).startsWith(QDir::cleanPath(folder) + "/") ? 1 : 0;
        return count;
    }

    // The rows whose files are not there, then the archive audit's
    // findings for each folder; empty when all agree.
    QStringList problems(const QStringList& bases) const
    {
        QStringList found = rowsWithoutFiles();
        for (const QString& base : bases)
            found << ArchiveAudit(base).problems(db(), run.mainLogMessages());
        return found;
    }

    RtspTestServer camera;
    ServerRun run;
    // The archive's drive: the folder disk stands for it, bind-mounted on
    // the mount point.
    const QString disk = run.path("disk");
    const QString mountPoint = run.path("drive");

private:
    QString m_connection;
    quint16 m_port = 0;
};
} // namespace

class TestArchiveDrive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("mounting the archive's drive needs root");
        QVERIFY(privateMounts());
    }

    // The archive folder lies on a drive (a folder bind-mounted on its
    // mount point) and the camera has recorded there. The server starts
    // with the drive away: an error line, nothing made under the mount
    // point, the default folder records. Mounted, the drive is used again;
    // unmounted while recording, the default folder stands in again (an
    // error line, nothing written under the mount point); mounted again,
    // used again. With the drive in place every row's file is there, and
    // the archive audit holds for both folders. The archive folder is a
    // folder on the drive (missing while the drive is away), or the mount
    // point itself (an empty folder of the system disk meanwhile).
    void driveAwayAtStartAndWhileRecording_data()
    {
        QTest::addColumn<QString>("below"); // the archive folder below the mount point
        QTest::newRow("a folder on the drive") << "/archive";
        QTest::newRow("the mount point itself") << "";
    }
    void driveAwayAtStartAndWhileRecording()
    {
        QFETCH(QString, below);
        Rig rig;
        QVERIFY2(rig.startCamera(), qPrintable(rig.camera.errorText()));
        QString why; // what a helper found wrong
        const QString folder = rig.mountPoint + below;
        // The administrator made the archive folder on the drive: the server
        // never makes a stored folder itself.
        QVERIFY(QDir().mkpath(rig.disk + below) && QDir().mkpath(rig.mountPoint));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString prepared = rig.prepare(folder);
        VERIFY_TOLD(prepared.isEmpty(), prepared);
        QVERIFY(rig.start());
        TRY_VERIFY_TOLD(!rig.recording(folder).isEmpty(), rig.run.logTails(10), 90000);
        QCOMPARE(rig.run.stop(), 0);
        const int onTheDrive = rig.rowsBelow(folder);
        QVERIFY(onTheDrive >= 1);

        // Away at start: said in an error line; the default folder records.
        QVERIFY(unmount(rig.mountPoint));
        QCOMPARE(entries(rig.mountPoint), QStringList());
        QVERIFY(rig.start());
        const QString away = QString("E The archive folder '%1' is unusable (it is not the folder recorded "
                                     "into: its drive is away): recordings go to '")
                                 .arg(folder);
        // The log file may hold the line's start only until it is written whole.
        const QString keeps = QString("the setting keeps '%1'").arg(folder);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.run.mainLogLines().filter(away).filter(keeps).size() == 1,
                                  qPrintable(rig.run.mainLogLines().filter("archive folder").join("\n")),
                                  30000);
        QCOMPARE(rig.run.setting("generalSettings/videoBasePath").toString(), folder);
        const QString fallback = QDir::cleanPath(rig.run.path("VideoArchive"));
        TRY_VERIFY_TOLD(!rig.recording(fallback).isEmpty(), rig.run.logTails(10), 90000);
        QCOMPARE(entries(rig.mountPoint), QStringList());

        // Mounted: used again from the next file on.
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString back = QString("I The archive folder '%1' is usable again").arg(folder);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(back).size() == 1, rig.run.logTails(10), 60000);
        // The rows so far are taken before the change that makes the next
        // one: its row may come before the test sees the log line.
        VERIFY_TOLD((why = rig.newSegment(folder)).isEmpty(), why);

        // Unmounted while recording: the default folder stands in again (its
        // next segment begins a tenth of a second after the error line).
        const qlonglong last = rig.lastRow();
        QVERIFY(unmount(rig.mountPoint));
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(away).filter(keeps).size() == 2, rig.run.logTails(10),
                        60000);
        TRY_VERIFY_TOLD(!rig.recording(fallback, last).isEmpty(), rig.run.logTails(10), 90000);
        QCOMPARE(entries(rig.mountPoint), QStringList());

        // Mounted again: used again.
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(back).size() == 2, rig.run.logTails(10), 60000);
        VERIFY_TOLD((why = rig.newSegment(folder)).isEmpty(), why);
        QCOMPARE(rig.run.stop(), 0);

        QVERIFY(rig.rowsBelow(folder) >= onTheDrive + 2);
        QVERIFY(rig.rowsBelow(fallback) >= 2);
        const QStringList problems = rig.problems({folder, fallback});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        // Nothing was ever written under the mount point.
        QVERIFY(unmount(rig.mountPoint));
        QCOMPARE(entries(rig.mountPoint), QStringList());
    }

    // While the camera records, the archive drive is swapped within a moment
    // for another server's archive drive (its folder there, marked with
    // another identity): an error line, the default folder records, nothing
    // is written on the other drive; the own drive back, recorded into
    // again. Then the folder (on the system disk) replaced by a copy of
    // itself, its mark with it: recorded into without an error line, the
    // next file in the copy, no file made in the folder moved away, and the
    // rows agree with the files.
    void driveSwappedForAnotherArchiveAndFolderForACopy()
    {
        Rig rig;
        QVERIFY2(rig.startCamera(), qPrintable(rig.camera.errorText()));
        QString why; // what a helper found wrong
        const QString other = rig.run.path("otherDisk");
        const QString folder = rig.mountPoint + "/archive";
        QVERIFY(QDir().mkpath(rig.disk + "/archive") && QDir().mkpath(rig.mountPoint));
        QVERIFY(markForeign(other + "/archive"));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString prepared = rig.prepare(folder);
        VERIFY_TOLD(prepared.isEmpty(), prepared);
        QVERIFY(rig.start());
        TRY_VERIFY_TOLD(!rig.recording(folder).isEmpty(), rig.run.logTails(10), 90000);

        qlonglong last = rig.lastRow();
        QVERIFY(unmount(rig.mountPoint));
        QVERIFY(bindMount(other, rig.mountPoint));
        const QString away = QString("E The archive folder '%1' is unusable (it holds the mark of another "
                                     "archive")
                                 .arg(folder);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(away).size() == 1, rig.run.logTails(10), 30000);
        const QString fallback = QDir::cleanPath(rig.run.path("VideoArchive"));
        TRY_VERIFY_TOLD(!rig.recording(fallback, last).isEmpty(), rig.run.logTails(10), 90000);
        QCOMPARE(filesBelow(other), QStringList{"archive/.corvaneArchive"});

        QVERIFY(unmount(rig.mountPoint));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString back = QString("I The archive folder '%1' is usable again").arg(folder);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(back).size() == 1, rig.run.logTails(10), 60000);
        last = rig.lastRow();
        VERIFY_TOLD((why = rig.newSegment(folder)).isEmpty(), why);
        QCOMPARE(rig.run.stop(), 0);
        QCOMPARE(filesBelow(other), QStringList{"archive/.corvaneArchive"});
        const QStringList problems = rig.problems({folder, fallback});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));

        // The folder replaced by a copy of itself while recording.
        QVERIFY(rig.start());
        TRY_VERIFY_TOLD(!rig.recording(folder, last).isEmpty(), rig.run.logTails(10), 90000);
        last = rig.lastRow();
        const QString copy = rig.disk + "/archive.copy";
        const QString movedAway = rig.disk + "/archive.old";
        QCOMPARE(QProcess::execute("cp", {"-a", rig.disk + "/archive", copy}), 0);
        QVERIFY(QDir().rename(rig.disk + "/archive", movedAway));
        QVERIFY(QDir().rename(copy, rig.disk + "/archive"));
        const QStringList copied = filesBelow(folder);
        TRY_VERIFY_TOLD(!rig.recording(folder, last).isEmpty(), rig.run.logTails(10), 60000);
        QCOMPARE(rig.run.stop(), 0);
        QCOMPARE(
            rig.run.mainLogLines().filter(QString("The archive folder '%1' is unusable").arg(folder)).size(),
            1);
        // Nothing was made in the folder moved away after the copy.
        QCOMPARE(filesBelow(movedAway), copied);
        const QStringList copyProblems = rig.problems({folder});
        QVERIFY2(copyProblems.isEmpty(), qPrintable(copyProblems.join("\n")));
        QVERIFY(unmount(rig.mountPoint));
    }

    // The identity the settings kept is lost (an older copy of the
    // settings put back) while another server's archive drive (its mark
    // with another identity) is at the mount point: that drive is not taken
    // for the folder the rows name (an error line that says whose mark is
    // there, no identity kept from it, nothing written on it), the default
    // folder records; the own drive back, it is taken again by the files of
    // its rows and its identity kept, and every row's file is there.
    void lostIdentityWithAnotherArchivesDrive()
    {
        Rig rig;
        QVERIFY2(rig.startCamera(), qPrintable(rig.camera.errorText()));
        QString why; // what a helper found wrong
        const QString other = rig.run.path("otherDisk");
        const QString folder = rig.mountPoint + "/archive";
        const QString key = "generalSettings/videoBasePathIdentity";
        QVERIFY(QDir().mkpath(rig.disk + "/archive") && QDir().mkpath(rig.mountPoint));
        QVERIFY(markForeign(other + "/archive"));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString prepared = rig.prepare(folder);
        VERIFY_TOLD(prepared.isEmpty(), prepared);
        QVERIFY(rig.start());
        TRY_VERIFY_TOLD(!rig.recording(folder).isEmpty(), rig.run.logTails(10), 90000);
        QCOMPARE(rig.run.stop(), 0);
        const QString identity = rig.run.setting(key).toString();
        QVERIFY(!identity.isEmpty());
        const int onTheDrive = rig.rowsBelow(folder);
        QVERIFY(onTheDrive >= 1);

        {
            QSettings settings(rig.run.settingsPath(), QSettings::IniFormat);
            settings.remove(key);
        }
        QVERIFY(unmount(rig.mountPoint));
        QVERIFY(bindMount(other, rig.mountPoint));
        const qlonglong last = rig.lastRow();
        QVERIFY(rig.start());
        const QString away = QString("E The archive folder '%1' is unusable (it holds the mark of another "
                                     "archive (00000000-0000-4000-8000-0000000f0e19) and none of its rows' "
                                     "files")
                                 .arg(folder);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(away).size() == 1, rig.run.logTails(10), 30000);
        const QString fallback = QDir::cleanPath(rig.run.path("VideoArchive"));
        TRY_VERIFY_TOLD(!rig.recording(fallback, last).isEmpty(), rig.run.logTails(10), 90000);
        QCOMPARE(rig.run.mainLogLines().filter("0000000f0e19 in its mark").size(), 0);
        QCOMPARE(rig.run.setting(key).toString(), QString());
        QCOMPARE(filesBelow(other), QStringList{"archive/.corvaneArchive"});
        QCOMPARE(rig.rowsBelow(folder), onTheDrive);

        QVERIFY(unmount(rig.mountPoint));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString back = QString("I The archive folder '%1' is usable again").arg(folder);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(back).size() == 1, rig.run.logTails(10), 60000);
        VERIFY_TOLD((why = rig.newSegment(folder)).isEmpty(), why);
        QCOMPARE(rig.run.stop(), 0);
        QCOMPARE(rig.run.setting(key).toString(), identity);
        QVERIFY(rig.rowsBelow(folder) > onTheDrive);
        const QStringList problems = rig.problems({folder, fallback});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QCOMPARE(filesBelow(other), QStringList{"archive/.corvaneArchive"});
        QVERIFY(unmount(rig.mountPoint));
    }

    // Killed while an event and the continuous segment are being recorded,
    // then started with the drive away: their rows are kept as they are
    // (not removed for their missing files), nothing is made under the
    // mount point, and once the drive is back they are finished from their
    // files.
    void killedThenStartedWithTheDriveAway()
    {
        Rig rig;
        QVERIFY2(rig.startCamera(true), qPrintable(rig.camera.errorText()));
        const QString folder = rig.mountPoint + "/archive";
        QVERIFY(QDir().mkpath(rig.disk + "/archive") && QDir().mkpath(rig.mountPoint));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString prepared = rig.prepare(folder, true);
        VERIFY_TOLD(prepared.isEmpty(), prepared);
        QVERIFY(rig.start());
        qlonglong event = 0;
        qlonglong segment = 0;
        TRY_VERIFY_TOLD((event = rig.openRow(2, folder)) > 0 && (segment = rig.openRow(3, folder)) > 0,
                        rig.run.logTails(10), 120000);
        QCOMPARE(rig.run.stop(SIGKILL), -2);

        QVERIFY(unmount(rig.mountPoint));
        QVERIFY(rig.start());
        const QString away = QString("E The archive folder '%1' is unusable").arg(folder);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(away).size() == 1, rig.run.logTails(10), 30000);
        const QString fallback = QDir::cleanPath(rig.run.path("VideoArchive"));
        TRY_VERIFY_TOLD(!rig.recording(fallback).isEmpty(), rig.run.logTails(10), 90000);
        QCOMPARE(rig.finalOf(event), 0);
        QCOMPARE(rig.finalOf(segment), 0);
        QCOMPARE(entries(rig.mountPoint), QStringList());

        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        TRY_VERIFY_TOLD(rig.finalOf(event) == 1 && rig.finalOf(segment) == 1, rig.run.logTails(10), 60000);
        QCOMPARE(rig.run.stop(), 0);
        const QStringList problems = rig.problems({folder, fallback});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QVERIFY(unmount(rig.mountPoint));
    }

    // An event being recorded when the archive drive is swapped for another
    // server's archive drive: its file waits for the stand-in folder (said
    // once) instead of the event ending without one, and goes on there from
    // the pictures it kept meanwhile, the stand-in's event row starting no
    // later than the drive's one ends; the own drive back, the rows agree
    // with the files.
    void eventRunningWhenTheDriveIsSwappedGoesOnInTheStandIn()
    {
        Rig rig;
        QVERIFY2(rig.startCamera(true), qPrintable(rig.camera.errorText()));
        const QString other = rig.run.path("otherDisk");
        const QString folder = rig.mountPoint + "/archive";
        QVERIFY(QDir().mkpath(rig.disk + "/archive") && QDir().mkpath(rig.mountPoint));
        QVERIFY(markForeign(other + "/archive"));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString prepared = rig.prepare(folder, true);
        VERIFY_TOLD(prepared.isEmpty(), prepared);
        QVERIFY(rig.start());
        qlonglong event = 0;
        TRY_VERIFY_TOLD((event = rig.openRow(2, folder)) > 0, rig.run.logTails(10), 120000);

        QVERIFY(unmount(rig.mountPoint));
        QVERIFY(bindMount(other, rig.mountPoint));
        const QString fallback = QDir::cleanPath(rig.run.path("VideoArchive"));
        qlonglong standIn = 0;
        TRY_VERIFY_TOLD((standIn = rig.openRow(2, fallback)) > 0, rig.run.logTails(10), 90000);
        QCOMPARE(filesBelow(other), QStringList{"archive/.corvaneArchive"});
        QVERIFY(unmount(rig.mountPoint));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString back = QString("I The archive folder '%1' is usable again").arg(folder);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(back).size() == 1, rig.run.logTails(10), 60000);
        QCOMPARE(rig.run.stop(), 0);

        const QStringList lines = rig.run.mainLogLines();
        const QStringList without = lines.filter("The event's file could not be made");
        QVERIFY2(without.isEmpty(), qPrintable(without.join("\n")));
        QCOMPARE(lines.filter("The event's file waits for a usable archive folder").size(), 1);
        const qlonglong ended =
            rig.scalar(QString("SELECT dtEnd FROM archive WHERE id = %1").arg(event)).toLongLong();
        const qlonglong began =
            rig.scalar(QString("SELECT dtStart FROM archive WHERE id = %1").arg(standIn)).toLongLong();
        QVERIFY2(
            began <= ended + 1000,
            qPrintable(
                QString("the drive's event ends at %1, the stand-in's begins at %2").arg(ended).arg(began)));
        const QStringList problems = rig.problems({folder, fallback});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QVERIFY(unmount(rig.mountPoint));
    }

    // An event being recorded when its folder is replaced by a copy of
    // itself taken three seconds of video before: the event's row ends with
    // what the file at its path (the copy's) holds, and every picture the
    // file moved away holds past the copy's end is in a file a row names
    // (the event goes on in the copy, from the copy's last key picture).
    void eventRunningWhenTheFolderIsReplacedByACopy()
    {
        Rig rig;
        QVERIFY2(rig.startCamera(true), qPrintable(rig.camera.errorText()));
        const QString folder = rig.mountPoint + "/archive";
        QVERIFY(QDir().mkpath(rig.disk + "/archive") && QDir().mkpath(rig.mountPoint));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString prepared = rig.prepare(folder, true);
        VERIFY_TOLD(prepared.isEmpty(), prepared);
        QVERIFY(rig.start());
        qlonglong event = 0;
        TRY_VERIFY_TOLD((event = rig.openRow(2, folder)) > 0, rig.run.logTails(10), 120000);
        const QString file =
            rig.scalar(QString("SELECT filePath FROM archive WHERE id = %1").arg(event)).toString();
        const QString relative = QDir(folder).relativeFilePath(file);

        const QString copy = rig.disk + "/archive.copy";
        const QString movedAway = rig.disk + "/archive.old";
        // The file's bytes a picture, read before the copy is taken.
        TRY_VERIFY_TOLD(TestMedia::packets(file, 0).size() >= 25, rig.run.logTails(10), 60000);
        const QJsonArray early = TestMedia::packets(file, 0);
        qint64 earlyBytes = 0;
        for (const QJsonValue& packet : early)
            earlyBytes += packet.toObject().value("size").toVariant().toLongLong();
        const qint64 perPicture = earlyBytes / early.size();
        QVERIFY(perPicture > 0);
        QCOMPARE(QProcess::execute("cp", {"-a", rig.disk + "/archive", copy}), 0);
        // Three seconds more go into the file before the swap, told by its
        // size: the swap follows at once, whatever the machine's load (the
        // recorder keeps the pictures it wrote only as far back as its last
        // 540 packets, and reading the growing file again and again would
        // take long on a busy machine while it grows).
        const qint64 copiedBytes = QFileInfo(copy + "/" + relative).size();
        QVERIFY(copiedBytes > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() >= copiedBytes + 75 * perPicture, 60000);
        QVERIFY(QDir().rename(rig.disk + "/archive", movedAway));
        QVERIFY(QDir().rename(copy, rig.disk + "/archive"));
        qlonglong next = 0;
        TRY_VERIFY_TOLD((next = rig.openRow(2, folder)) > event, rig.run.logTails(10), 60000);
        TRY_VERIFY_TOLD(rig.finalOf(event) == 1, rig.run.logTails(10), 30000);
        QCOMPARE(rig.run.stop(), 0);

        // The row says what the file at its path holds.
        const qlonglong duration =
            rig.scalar(QString("SELECT duration FROM archive WHERE id = %1").arg(event)).toLongLong();
        const double held = ArchiveAudit::probedSeconds(file);
        QVERIFY2(std::abs(duration / 1000.0 - held) <= 0.5,
                 qPrintable(QString("row %1 ms, the file at its path %2 s").arg(duration).arg(held)));
        // Every picture after the copy's end is in a file with a row.
        const QVector<int> copied = TestMedia::pictureNumbers(file);
        QVERIFY(!copied.isEmpty());
        QSet<int> inRows;
        QSqlQuery rows(rig.db());
        QVERIFY(rows.exec("SELECT filePath FROM archive WHERE type = 2"));
        while (rows.next())
            for (int number : TestMedia::pictureNumbers(rows.value(0).toString()))
                inRows.insert(number);
        const QVector<int> moved = TestMedia::pictureNumbers(movedAway + "/" + relative);
        QVERIFY2(!moved.isEmpty() && moved.last() >= copied.last() + 50,
                 qPrintable(QString("the copy ends with picture %1, the file moved away with %2")
                                .arg(copied.last())
                                .arg(moved.isEmpty() ? -1 : moved.last())));
        // Never beyond what the recorder keeps.
        const QStringList older = rig.run.mainLogMessages().filter("before the earliest picture still kept");
        QVERIFY2(older.isEmpty(), qPrintable(older.join("\n")));
        QStringList lost;
        for (int number : moved)
            if (!inRows.contains(number))
                lost << QString::number(number);
        QVERIFY2(lost.isEmpty(), qPrintable(QString("%1 pictures of the file moved away in no file with a "
                                                    "row (the copy ends with %2): %3 .. %4; the log:\n%5")
                                                .arg(lost.size())
                                                .arg(copied.last())
                                                .arg(lost.value(0), lost.value(lost.size() - 1),
                                                     rig.run.mainLogLines().filter("vent").join("\n"))));
        const QStringList problems = rig.problems({folder});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QVERIFY(unmount(rig.mountPoint));
    }

    // A first start with the drive away (the stored folder below its
    // mount point): an error line, nothing made under the mount point, the
    // default folder records; mounted, the folder on the drive is taken.
    // Then an older install's drive (rows naming it, no mark, no identity
    // kept) away with a leftover archive folder under the mount point: not
    // taken, nothing recorded there; mounted, taken again by the files of
    // its rows.
    void firstStartAndOlderDriveAway()
    {
        Rig rig;
        QVERIFY2(rig.startCamera(), qPrintable(rig.camera.errorText()));
        QString why; // what a helper found wrong
        const QString folder = rig.mountPoint + "/archive";
        QVERIFY(QDir().mkpath(rig.disk + "/archive") && QDir().mkpath(rig.mountPoint));
        const QString prepared = rig.prepare(folder);
        VERIFY_TOLD(prepared.isEmpty(), prepared);
        const QString away = QString("E The archive folder '%1' is unusable").arg(folder);
        QCOMPARE(rig.run.mainLogLines().filter(away).size(), 1);
        QCOMPARE(entries(rig.mountPoint), QStringList());
        QVERIFY(rig.start());
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(away).size() == 2, rig.run.logTails(10), 30000);
        const QString fallback = QDir::cleanPath(rig.run.path("VideoArchive"));
        TRY_VERIFY_TOLD(!rig.recording(fallback).isEmpty(), rig.run.logTails(10), 90000);
        QCOMPARE(entries(rig.mountPoint), QStringList());
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString back = QString("I The archive folder '%1' is usable again").arg(folder);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(back).size() == 1, rig.run.logTails(10), 60000);
        VERIFY_TOLD((why = rig.newSegment(folder)).isEmpty(), why);
        QCOMPARE(rig.run.stop(), 0);
        const int onTheDrive = rig.rowsBelow(folder);
        QVERIFY(onTheDrive >= 1);

        // As an older install left it: no mark, no identity kept.
        QVERIFY(QFile::remove(folder + "/.corvaneArchive"));
        rig.run.writeSettings({{"generalSettings/videoBasePathIdentity", QString()}});
        QVERIFY(unmount(rig.mountPoint));
        QVERIFY(QDir().mkpath(folder + "/events"));
        // The rows so far are taken before the start: the stand-in's first
        // segment may have its row before the log shows the error line (the
        // log reaches its file up to seconds late), and no further segment
        // of the camera's timelapse comes within the hour.
        const qlonglong last = rig.lastRow();
        QVERIFY(rig.start());
        // Said by the first start, the one after it and this one.
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(away).size() == 3, rig.run.logTails(10), 30000);
        TRY_VERIFY_TOLD(!rig.recording(fallback, last).isEmpty(), rig.run.logTails(10), 90000);
        QCOMPARE(filesBelow(rig.mountPoint), QStringList());
        QCOMPARE(rig.rowsBelow(folder), onTheDrive);
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(back).size() == 2, rig.run.logTails(10), 60000);
        VERIFY_TOLD((why = rig.newSegment(folder)).isEmpty(), why);
        QCOMPARE(rig.run.stop(), 0);
        const QStringList problems = rig.problems({folder, fallback});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QVERIFY(unmount(rig.mountPoint));
        QCOMPARE(filesBelow(rig.mountPoint), QStringList());
    }

    // The error line says what was found in the mark's place, start after
    // start (the server leaves it as it is): a mark cut short, a folder, a
    // named pipe, an empty file, a file that is no mark, one too large. With
    // the drive away and the default folder on a disk without room to begin
    // a recording, the line that names the stand-in says so too.
    void linesSayWhatWasFound()
    {
        Rig rig; // no camera: nothing is recorded
        const QString folder = rig.mountPoint + "/archive";
        QVERIFY(QDir().mkpath(rig.disk + "/archive") && QDir().mkpath(rig.mountPoint));
        QVERIFY(bindMount(rig.disk, rig.mountPoint));
        const QString prepared = rig.prepare(folder);
        VERIFY_TOLD(prepared.isEmpty(), prepared);
        const QString identity = rig.run.setting("generalSettings/videoBasePathIdentity").toString();
        QVERIFY(!identity.isEmpty());
        const QString mark = folder + "/.corvaneArchive";
        const QByteArray head = "The media server records into this folder: keep this file with it.\n";
        const auto write = [&mark](const QByteArray& text)
        {
            QFile file(mark);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        const QByteArray large = head + "identity: " + identity.toLatin1() + "\n" + QByteArray(5000, '#');
        const struct
        {
            const char* what;
            std::function<bool()> put;
            QString said;
        } cases[] = {
            {"cut", [&] { return write(head + "identity: " + identity.left(15).toLatin1()); },
             QString("is damaged or cut short (its identity reads '%1')").arg(identity.left(15))},
            {"folder", [&] { return QDir().mkdir(mark); }, "is a folder"},
            {"fifo", [&] { return ::mkfifo(QFile::encodeName(mark).constData(), 0600) == 0; },
             "is a named pipe"},
            {"empty", [&] { return write(QByteArray()); }, "is empty"},
            {"garbage", [&] { return write("not a mark\n"); },
             "holds no identity: it is no mark this server wrote"},
            {"too large", [&] { return write(large); },
             QString("is too large for a mark (%1 bytes, a mark has at most 4096)").arg(large.size())},
        };
        for (const auto& found : cases)
        {
            QVERIFY(QFile::remove(mark) || QDir().rmdir(mark));
            QVERIFY2(found.put(), found.what);
            QVERIFY(rig.start());
            const QString line =
                QString("E The archive folder '%1' is unusable (its mark '.corvaneArchive' %2, "
                        "where the identity %3 is expected")
                    .arg(folder, found.said, identity);
            TRY_VERIFY_TOLD(
                rig.run.mainLogLines().filter(line).size() == 1,
                QString("%1:\n%2").arg(found.what, rig.run.mainLogLines().filter("E The archive").join("\n")),
                30000);
            QCOMPARE(rig.run.stop(), 0);
            QCOMPARE(rig.run.setting("generalSettings/videoBasePathIdentity").toString(), identity);
        }
        QCOMPARE(QFileInfo(mark).size(), large.size());

        // The drive away, the stand-in on a full disk.
        QVERIFY(unmount(rig.mountPoint));
        const QString fallback = QDir::cleanPath(rig.run.path("VideoArchive"));
        QVERIFY(QDir().mkpath(fallback));
        QVERIFY(::mount("tmpfs", QFile::encodeName(fallback).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        "size=8m") == 0);
        auto unmountAtEnd = qScopeGuard([&] { unmount(fallback); });
        {
            QFile filler(fallback + "/filler.bin");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            while (QStorageInfo(fallback).bytesAvailable() > 1024 * 1024 + block.size())
                QVERIFY(filler.write(block) == block.size() && filler.flush());
        }
        QVERIFY(rig.start());
        const QString standIn =
            QString("E The archive folder '%1' is unusable (it is not the folder recorded "
                    "into: its drive is away): recordings go to '%2' until it is back, but "
                    "nothing can be recorded there either (no room on its disk: ")
                .arg(folder, fallback);
        TRY_VERIFY_TOLD(rig.run.mainLogLines().filter(standIn).size() == 1,
                        rig.run.mainLogLines().filter("E The archive").join("\n"), 30000);
        QCOMPARE(rig.run.stop(), 0);
    }

    // The archive folder cannot be made at start (a plain file holds its
    // parent's name); it comes back on a small disk with less room than a
    // recorder needs to begin a file. Through several looks the server does
    // not take it back (no "usable again" line, nothing recorded there);
    // once room is freed it does, and the camera's next segment lands there.
    void folderBackOnAFullDiskWaitsForRoom()
    {
        Rig rig;
        QVERIFY2(rig.startCamera(), qPrintable(rig.camera.errorText()));
        QString why; // what a helper found wrong
        const QString mountPoint = rig.run.path("small");
        const QString folder = mountPoint + "/archive";
        {
            QFile blocker(mountPoint);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QString prepared = rig.prepare(folder);
        VERIFY_TOLD(prepared.isEmpty(), prepared);
        QVERIFY(rig.start());
        // Said by both starts, the first one's too (once written whole).
        QTRY_COMPARE_WITH_TIMEOUT(rig.run.mainLogLines()
                                      .filter(QString("The archive folder '%1' is unusable").arg(folder))
                                      .filter(QString("the setting keeps '%1'").arg(folder))
                                      .size(),
                                  2, 30000);
        const QString fallback = QDir::cleanPath(rig.run.path("VideoArchive"));
        TRY_VERIFY_TOLD(!rig.recording(fallback).isEmpty(), rig.run.logTails(10), 90000);

        // Back on a 16 MiB disk with 1 MiB left.
        QVERIFY(QFile::remove(mountPoint));
        QVERIFY(QDir().mkpath(mountPoint));
        QVERIFY(::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        "size=16m") == 0);
        auto unmountAtEnd = qScopeGuard([&] { unmount(mountPoint); });
        QVERIFY(QDir().mkpath(folder));
        const QString filler = mountPoint + "/filler.bin";
        {
            QFile file(filler);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            while (QStorageInfo(mountPoint).bytesAvailable() > 1024 * 1024 + block.size())
                QVERIFY(file.write(block) == block.size() && file.flush());
        }
        // Three looks pass (the server looks every 10 s): still not taken
        // back, and the camera's next segment goes to the default folder.
        const QString back = QString("The archive folder '%1' is usable again").arg(folder);
        QElapsedTimer looks;
        looks.start();
        QTRY_VERIFY_WITH_TIMEOUT(looks.elapsed() >= 35000, 60000);
        QCOMPARE(rig.run.mainLogMessages().filter(back).size(), 0);
        VERIFY_TOLD((why = rig.newSegment(fallback)).isEmpty(), why);
        QCOMPARE(rig.rowsBelow(folder), 0);
        QCOMPARE(entries(folder), QStringList());

        // Room again: taken back, and the next segment lands there.
        QVERIFY(QFile::remove(filler));
        TRY_VERIFY_TOLD(rig.run.mainLogMessages().filter(back).size() == 1, rig.run.logTails(10), 60000);
        VERIFY_TOLD((why = rig.newSegment(folder)).isEmpty(), why);
        QCOMPARE(rig.run.stop(), 0);
        for (const QString& base : {folder, fallback})
        {
            const QStringList problems = ArchiveAudit(base).problems(rig.db(), rig.run.mainLogMessages());
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        }
    }
};

QTEST_GUILESS_MAIN(TestArchiveDrive)
#include "tst_archiveDrive.moc"
