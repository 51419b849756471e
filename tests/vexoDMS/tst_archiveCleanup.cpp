// The old-file clean-up of the video archive, run at a fixed "now" over
// temporary dated folders and archive rows of a server's database: which rows
// and folders go, which stay (judged by the video the rows cover, a file
// open, a recording not finished, a row made since the start after a step
// of the clock), and that nothing outside the video base folder is touched
// (a dated folder reached through a symbolic link, a row whose file lies
// outside).
#include "ArchiveAudit.h"
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerClock.h"
#include "ServerHarness.h"
#include "ServerRun.h"
#include "ToldFailure.h"

#include "vexoDMS/ArchiveCleanup.h"
#include "vexoDMS/BelievedClock.h"
#include "vexoDMS/Bootstrap.h"
#include "vexoServerController/controller/ArchiveFolders.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/ArchiveModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <ctime>
#include <memory>

#ifndef CORVANE_ARCHIVE_CLEANUP_DRIVER
#define CORVANE_ARCHIVE_CLEANUP_DRIVER "QSQLITE"
#endif

using Corvane::ArchiveCleanup;

namespace
{
// Noon UTC: the same calendar day in every time zone within twelve hours.
// The program gives the routine the local time (QDateTime::currentDateTime()):
// so do the tests.
const QDateTime Now = QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC).toLocalTime();

qint64 utcMs(int month, int day, int hour = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 0), Qt::UTC).toMSecsSinceEpoch();
}

// A file written long before any run of the tests ("now" included): a
// file without a row is judged by its last write.
const QDateTime LongAgo(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);

// One look at the clocks: when (steady ms), the system clock's offset from
// the steady clock then, and the offset believed after it.
struct ClockLook
{
    qint64 atMs;
    qint64 offsetMs;
    qint64 believedMs;
};
using ClockLooks = QVector<ClockLook>;
constexpr qint64 DayMs = 24LL * 3600 * 1000;

// A one-second H.264 clip in an FLV file (a real encode), copied to each path.
bool makeClips(const QStringList& paths)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.flv");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10",
                            "-c:v", "libx264", "-y", clip});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return false;
    for (const QString& path : paths)
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !QFile::copy(clip, path))
            return false;
    return true;
}

bool touch(const QString& path, const QDateTime& written = LongAgo)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("flv") == 3 && file.flush() &&
           file.setFileTime(written, QFileDevice::FileModificationTime);
}
// The database of a program the test runs (SQLite), on a connection of the
// test's own, closed and removed when it goes.
class ProgramDatabase
{
public:
    ProgramDatabase(ServerRun& run, const QString& connection) : m_name(connection)
    {
        db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
    }
    ~ProgramDatabase()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString& sql, const QVariantMap& values = {})
    {
        QSqlQuery query(db);
        query.prepare(sql);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            query.bindValue(it.key(), it.value());
        const bool done = query.exec();
        if (!done)
            qWarning() << sql << query.lastError().text();
        return done;
    }
    // The archive rows (the placeholder row 1 aside) that meet the condition.
    int count(const QString& where)
    {
        QSqlQuery query(db);
        return query.exec("SELECT COUNT(*) FROM archive WHERE id > 1 AND " + where) && query.next()
                   ? query.value(0).toInt()
                   : -1;
    }
    QSqlDatabase db;

private:
    QString m_name;
};

// A camera of 25 frames a second at 600 kbps: an event and a timelapse
// segment record within seconds.
PipelineTest::RtspTestServer::Options recordingCamera()
{
    PipelineTest::RtspTestServer::Options options = PipelineTest::RtspTestServer::Options::small(25, false);
    options.kbps = 600;
    return options;
}

// The program's one camera (device 2, "door") on the url, with motion
// detection and the continuous timelapse, the other device off, and one
// day of recordings kept.
bool recordFrom(ProgramDatabase& program, const QString& url)
{
    return program.exec("UPDATE device SET source = :s, deviceName = 'door', enabled = 1, isDetectMotion = 1 "
                        "WHERE id = 2",
                        {{":s", url}}) &&
           program.exec("UPDATE device SET enabled = 0 WHERE id = 3") &&
           program.exec(
               "INSERT INTO plugin (device_id) SELECT 2 WHERE 2 NOT IN (SELECT device_id FROM plugin)") &&
           program.exec("UPDATE storageSettings SET isContinuouslyRecordTmlps = 1, isAutoDeleteOldFiles = 1, "
                        "deleteAfter = 1");
}
} // namespace
Q_DECLARE_METATYPE(ClockLooks)

class TestArchiveCleanup : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    QString base;

    // A recording of a second whose video ended at videoEnd; inserted at
    // dtInsert (by default at its end). Made before the server's start
    // unless sinceStart: the start is noted again after it.
    qlonglong addRow(const QString& filePath, qint64 videoEnd, bool final = true, qint64 dtInsert = -1,
                     bool sinceStart = false)
    {
        VexoCore::SharedPointerEx<VexoModel::ModelBase> model(new VexoModelDesktopMedia::ArchiveModel);
        model->populateDefault();
        model->setValue("rstIDDevice", 2);
        model->setValue("rstIdOwner", 2);
        model->setValue("filePath", filePath);
        model->setValue("final", final);
        VexoModel::DAO(model, harness->db()).insert();
        const qlonglong id = model->idValue().toLongLong();
        harness->db()->execUpdate(
            "UPDATE archive SET dtInsert = :t, dtStart = :s, dtEnd = :e, duration = :d WHERE id = :id",
            {{":t", dtInsert < 0 ? videoEnd : dtInsert},
             {":s", videoEnd - 1000},
             {":e", final ? videoEnd : 0},
             {":d", final ? 1000 : 0},
             {":id", id}});
        if (!sinceStart)
            ArchiveCleanup::noteServerStart(harness->db());
        return id;
    }

    QList<qlonglong> rowIds()
    {
        QSqlQuery q = harness->db()->execSelect("SELECT id FROM archive WHERE id > 1 ORDER BY id", {});
        QList<qlonglong> ids;
        while (q.next())
            ids << q.value(0).toLongLong();
        return ids;
    }

    void setStorage(bool autoDelete, int days)
    {
        harness->db()->execUpdate("UPDATE storageSettings SET isAutoDeleteOldFiles = :a, deleteAfter = :d",
                                  {{":a", autoDelete}, {":d", days}});
    }

    // After a shortened interval is set back: the short timer armed last
    // runs once more, then arms the long one. That run is seen by an old
    // folder it removes (the timer runs in this thread: nothing runs before
    // the folder is there).
    void waitForTheLastShortRun()
    {
        const QString marker = base + "/events/2000_01_01/marker.flv";
        QVERIFY(touch(marker));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(marker), 30000);
    }

    // Two runs of the program's clean-up (every 2 s) after a step of its
    // clock, each seen by an old folder without rows that it removes: the
    // first began after the step, the second two seconds later, once the
    // program (reading its clock file at most once a second) has taken the
    // step for certain.
    static bool twoRunsSeen(ServerRun& run, const QString& videoBase)
    {
        for (int seen = 0; seen < 2; ++seen)
        {
            const QString sentinel =
                videoBase + "/events/2000_01_0" + QString::number(seen + 1) + "/sentinel.flv";
            if (!touch(sentinel))
                return false;
            QElapsedTimer waited;
            waited.start();
            while (QFile::exists(sentinel))
            {
                if (waited.elapsed() > 30000)
                {
                    qWarning().noquote() << run.logTails(8);
                    return false;
                }
                QTest::qWait(100);
            }
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_ARCHIVE_CLEANUP_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run of the clean-up is skipped");
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        base = harness->app().settings()->value("generalSettings/videoBasePath").toString();
        QVERIFY(QDir(base).exists());
    }
    void cleanupTestCase() { harness.reset(); }

    void init() { harness->db()->execUpdate("DELETE FROM archive WHERE id > 1", {}); }

    void folderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDate>("date");
        QTest::newRow("plain") << "2026_12_02" << QDate(2026, 12, 2);
        QTest::newRow("with more text") << "2026_12_02_cam_7" << QDate(2026, 12, 2);
        QTest::newRow("month 13") << "2026_13_01" << QDate();
        QTest::newRow("30 February") << "2026_02_30" << QDate();
        QTest::newRow("text before the date") << "cam_2026_12_02" << QDate();
        QTest::newRow("no separators") << "20261202" << QDate();
        QTest::newRow("events") << "events" << QDate();
    }
    void folderNames()
    {
        QFETCH(QString, name);
        QFETCH(QDate, date);
        QCOMPARE(ArchiveCleanup::folderDate(name), date);
    }

    // Seven days kept on 10 December: rows inserted before 00:00 UTC of
    // 3 December and folders dated 2 December or earlier go, with the rows of
    // the recordings inside them; nothing outside the base folder is removed.
    void keepsWhatItShould()
    {
        QTemporaryDir outsideDir;
        QVERIFY(outsideDir.isValid());
        const QString outside = outsideDir.path();
        // Dated folder outside, reached from the base folder by a link.
        const QString outsideDated = outside + "/2026_01_01";
        QVERIFY(touch(outsideDated + "/linked.flv"));
        QVERIFY(QFile::link(outsideDated, base + "/events/2026_01_01"));
        QVERIFY(touch(outside + "/elsewhere.flv"));

        struct File
        {
            QString path;
            bool stays;
        };
        const QList<File> files{
            {base + "/events/2026_12_02/old.flv", false},
            {base + "/events/2026_12_03/cutoff.flv", true},
            {base + "/tmlps/2026_11_30_cam/older.flv", false},
            {base + "/tmlps/2026_12_09/2026_11_01/nested-old.flv", false},
            {base + "/tmlps/2026_11_01x/kept.flv", true}, // no "_" after the day: "01x" is no day
            {base + "/tmlpsLong/2026_13_01/bad-month.flv", true},
            {base + "/tmlpsLong/cam_2026_01_01/prefixed.flv", true},
            {base + "/events/2026_12_10/today.flv", true},
        };
        for (const File& f : files)
            QVERIFY(touch(f.path));

        // Rows by the end of their video (inserted later: a row is judged
        // by its video, never by its insertion).
        const qlonglong inRemoved = addRow(files[0].path, utcMs(12, 2), true, utcMs(12, 9));
        const qlonglong inKept = addRow(files[1].path, utcMs(12, 9));
        const qlonglong inNestedRemoved = addRow(files[3].path, utcMs(11, 1), true, utcMs(12, 9));
        const qlonglong oldOutside = addRow(outside + "/elsewhere.flv", utcMs(12, 2, 23));
        const qlonglong atCutoff = addRow(files[1].path, utcMs(12, 3));
        const qlonglong throughLink = addRow(base + "/events/2026_01_01/linked.flv", utcMs(12, 9));
        // A text that starts with the base folder but leads out of it.
        const qlonglong dottedOutside =
            addRow(base + "/" + QDir(base).relativeFilePath(outside + "/elsewhere.flv"), utcMs(12, 9));
        Q_UNUSED(inRemoved);
        Q_UNUSED(inNestedRemoved);
        Q_UNUSED(oldOutside);

        // Switched off: nothing happens.
        setStorage(false, 7);
        ArchiveCleanup::run(harness->db(), base, Now);
        QCOMPARE(rowIds().size(), 7);
        for (const File& f : files)
            QVERIFY2(QFile::exists(f.path), qPrintable(f.path));

        setStorage(true, 7);
        harness->log().clear();
        ArchiveCleanup::run(harness->db(), base, Now);
        QCOMPARE(rowIds(), (QList<qlonglong>{inKept, atCutoff, throughLink, dottedOutside}));
        // Each step says how many rows it removed.
        QCOMPARE(harness->log().count(
                     "Archive rows older than 7 days removed: 1 (video ended before 2026-12-03 UTC)"),
                 1);
        QCOMPARE(harness->log().count("Archive rows of the removed folders removed: 2"), 1);
        for (const File& f : files)
            QVERIFY2(QFile::exists(f.path) == f.stays, qPrintable(f.path));
        QVERIFY(!QDir(base + "/events/2026_12_02").exists());
        QVERIFY(QDir(base + "/tmlps/2026_12_09").exists());
        QVERIFY(!QDir(base + "/tmlps/2026_12_09/2026_11_01").exists());
        // Outside the base folder: every file stays, the link too.
        QVERIFY(QFile::exists(outside + "/elsewhere.flv"));
        QVERIFY(QFile::exists(outsideDated + "/linked.flv"));
        QVERIFY(QFileInfo(base + "/events/2026_01_01").isSymLink());
        QVERIFY(QDir(base + "/events").exists());
        QFile::remove(base + "/events/2026_01_01");
    }

    // A base folder chosen by the user holds other things too: only dated
    // folders inside the archive's own sub-folders go, each with a log line;
    // a dated folder of notes beside them, and one at the top, stay. Run by
    // the server's own timer.
    void removesOnlyTheArchivesDatedFolders()
    {
        const QStringList others{base + "/notes/2019_12_31_minutes/x.txt", base + "/2019_12_31/y.txt",
                                 base + "/events-old/2019_12_31/z.flv"};
        for (const QString& path : others)
            QVERIFY(touch(path));
        const QStringList archive{base + "/events/2019_12_31/a.flv", base + "/tmlps/2019_12_31/b.flv",
                                  base + "/tmlpsLong/2019_12_31_cam/c.flv"};
        for (const QString& path : archive)
            QVERIFY(touch(path));
        setStorage(true, 30);
        harness->log().clear();
        Corvane::ArchiveCleanup::setIntervalMs(20);
        Corvane::Bootstrap::initOldFileDelete();
        QTRY_VERIFY(!QFile::exists(archive.last()));
        Corvane::ArchiveCleanup::setIntervalMs(ArchiveCleanup::IntervalMs);
        waitForTheLastShortRun();
        for (const QString& path : archive)
        {
            QVERIFY2(!QDir(QFileInfo(path).absolutePath()).exists(), qPrintable(path));
            const QString line =
                QString("Old archive folder removed: '%1'").arg(QFileInfo(path).absolutePath());
            QVERIFY2(harness->log().count(line) == 1, qPrintable(line));
        }
        for (const QString& path : others)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QDir(base + "/events").exists());
    }

    // While a folder stands in for the stored one (and once the stored one
    // is back), the server's own runs clean up both: the old recordings of
    // each go with their rows, the kept days' stay, and a dated folder
    // beside them that neither holds is not touched.
    void cleansUpTheFolderThatStoodInToo()
    {
        QTemporaryDir top;
        QVERIFY(top.isValid());
        const QString standIn = top.filePath("VideoArchive");
        const QString oldInStandIn = standIn + "/tmlpsLong/2026_11_01/old.flv";
        // The server's own runs judge by the machine's clock: the kept day
        // is the day before the run's (UTC), whatever the date.
        const QDate keptDay = QDateTime::currentDateTimeUtc().date().addDays(-1);
        const QString keptInStandIn = standIn + "/tmlpsLong/" + keptDay.toString("yyyy_MM_dd") + "/kept.flv";
        const QString oldInBase = base + "/events/2026_11_01/old.flv";
        const QString beside = top.filePath("other/events/2026_11_01/beside.flv");
        for (const QString& path : {oldInStandIn, keptInStandIn, oldInBase, beside})
            QVERIFY(touch(path));
        const qlonglong oldRow = addRow(oldInStandIn, utcMs(11, 1, 2));
        const qlonglong keptRow =
            addRow(keptInStandIn, QDateTime(keptDay, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
        addRow(oldInBase, utcMs(11, 1, 3));
        const QString removedLine =
            QString("Old archive folder removed: '%1'")
                .arg(QFileInfo(QFileInfo(oldInStandIn).absolutePath()).canonicalFilePath());
        setStorage(true, 7);
        ServerController::ArchiveFolders::use(standIn);
        const auto restore = qScopeGuard(
            [this]
            {
                ServerController::ArchiveFolders::clear();
                ServerController::ArchiveFolders::use(base);
            });
        QCOMPARE(ServerController::ArchiveFolders::all(), (QStringList{standIn, base}));
        harness->log().clear();
        Corvane::ArchiveCleanup::setIntervalMs(20);
        Corvane::Bootstrap::initOldFileDelete();
        QTRY_VERIFY(!QFile::exists(oldInStandIn) && !QFile::exists(oldInBase));
        Corvane::ArchiveCleanup::setIntervalMs(ArchiveCleanup::IntervalMs);
        waitForTheLastShortRun();
        QCOMPARE(rowIds(), QList<qlonglong>{keptRow});
        QVERIFY(!rowIds().contains(oldRow));
        QVERIFY(QFile::exists(keptInStandIn));
        QVERIFY(QFile::exists(beside));
        QVERIFY2(harness->log().count(removedLine) == 1, qPrintable(removedLine));
    }

    // The recorders name the dated folders by the UTC date. One day kept: a
    // recording made at 23:50 UTC stays until a whole day has passed, in
    // every time zone (also at the first local midnight east of UTC), and
    // goes at the first run after the UTC date has moved on; so does a row
    // whose file lies outside the dated folders, judged by its time alone.
    // Each run gets the local time of the zone, as the program gives it.
    void dayFoldersAreJudgedByTheirUtcDate_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo");
        QTest::newRow("Kiritimati") << QByteArray("Pacific/Kiritimati");
        QTest::newRow("Los Angeles") << QByteArray("America/Los_Angeles");
    }
    void dayFoldersAreJudgedByTheirUtcDate()
    {
        QFETCH(QByteArray, zone);
        struct Zone
        {
            const QByteArray saved = qgetenv("TZ");
            explicit Zone(const QByteArray& zone)
            {
                qputenv("TZ", zone);
                tzset();
            }
            ~Zone()
            {
                if (saved.isNull())
                    qunsetenv("TZ");
                else
                    qputenv("TZ", saved);
                tzset();
            }
        } inZone(zone);
        const QDateTime recorded(QDate(2026, 12, 9), QTime(23, 50), Qt::UTC);
        const QDateTime nextUtcDay(QDate(2026, 12, 11), QTime(0, 0), Qt::UTC);
        const QString file = base + "/events/2026_12_09/late.flv";
        QVERIFY(touch(file));
        const qlonglong row = addRow(file, recorded.toMSecsSinceEpoch());
        QTemporaryDir outsideDir;
        QVERIFY(outsideDir.isValid());
        const qlonglong byTime = addRow(outsideDir.filePath("late.flv"), recorded.toMSecsSinceEpoch());
        setStorage(true, 1);
        QList<QDateTime> runs{QDateTime(QDate(2026, 12, 11), QTime(0, 30), Qt::LocalTime).toUTC(),
                              recorded.addSecs(24 * 3600 - 60), nextUtcDay.addSecs(60)};
        std::sort(runs.begin(), runs.end());
        for (const QDateTime& now : runs)
        {
            const QDateTime local = now.toLocalTime();
            QCOMPARE(local.timeSpec(), Qt::LocalTime);
            ArchiveCleanup::run(harness->db(), base, local);
            const bool kept = now < nextUtcDay;
            const QString at = local.toString(Qt::ISODate) + " " + local.timeZoneAbbreviation();
            QVERIFY2(QFile::exists(file) == kept, qPrintable(at));
            QVERIFY2(rowIds().contains(row) == kept, qPrintable(at));
            QVERIFY2(rowIds().contains(byTime) == kept, qPrintable(at));
            QVERIFY(kept || recorded.secsTo(now) >= 24 * 3600);
        }
    }

    // Nothing kept: today's folders stay, every earlier one goes.
    void zeroDaysKeepsToday()
    {
        QVERIFY(touch(base + "/events/2026_12_09/yesterday.flv"));
        QVERIFY(touch(base + "/events/2026_12_10/today.flv"));
        const qlonglong today = addRow(base + "/events/2026_12_10/today.flv", utcMs(12, 10));
        addRow(base + "/events/2026_12_09/yesterday.flv", utcMs(12, 9, 23));
        setStorage(true, 0);
        ArchiveCleanup::run(harness->db(), base, Now);
        QCOMPARE(rowIds(), QList<qlonglong>{today});
        QVERIFY(QFile::exists(base + "/events/2026_12_10/today.flv"));
        QVERIFY(!QDir(base + "/events/2026_12_09").exists());
    }

    // A database that refuses a step: the run stops with the step's text.
    void refusedStepThrowsWithItsText()
    {
        setStorage(true, 7);
        harness->db()->exec("ALTER TABLE archive RENAME TO archiveAway");
        QString text;
        try
        {
            ArchiveCleanup::run(harness->db(), base, Now);
        }
        catch (const std::runtime_error& e)
        {
            text = QString::fromUtf8(e.what());
        }
        harness->db()->exec("ALTER TABLE archiveAway RENAME TO archive");
        QVERIFY2(text.startsWith(
                     "Failed to execute sql query in Bootstrap::initOldFileDelete::delete_from_db(): ") &&
                     text.contains("FROM archive"),
                 qPrintable(text));
    }

    // The timer of start-up: a failed run is logged and the next run comes
    // all the same, and does its work once the database takes it.
    void failedRunIsLoggedAndTheNextOneComes()
    {
        const QString file = base + "/events/2001_01_01/old.flv";
        QVERIFY(touch(file));
        addRow(file, utcMs(1, 9));
        setStorage(true, 7);
        harness->db()->exec("ALTER TABLE archive RENAME TO archiveAway");
        Corvane::ArchiveCleanup::setIntervalMs(20);
        Corvane::Bootstrap::initOldFileDelete();
        QTRY_VERIFY(harness->log().count("Failed to execute sql query in Bootstrap::initOldFileDelete") >= 2);
        QVERIFY(QFile::exists(file));
        harness->db()->exec("ALTER TABLE archiveAway RENAME TO archive");
        QTRY_VERIFY(!QFile::exists(file));
        QTRY_COMPARE(rowIds(), QList<qlonglong>());
        Corvane::ArchiveCleanup::setIntervalMs(ArchiveCleanup::IntervalMs);
        waitForTheLastShortRun();
    }

    // The program starts with its system clock 100 days behind (a machine
    // without a clock battery; libfaketime preloaded, the steady clock left
    // alone) while a camera records an event and the continuous timelapse
    // into folders named 100 days ago, and the clean-up (one day kept) runs
    // every 2 s. Once the clock is set right those folders are older than
    // the kept day by their names, but the clean-up judges by the clock at
    // the start plus the time since (a forward step removes nothing time has
    // not made old): they stay with every file and row; the clean-up did run
    // (old folders without rows went, before the step and after it), and the
    // archive audit holds after the stop.
    void clockSetRightAfterAStartBehindKeepsTheRecordings()
    {
        if (QString(CORVANE_ARCHIVE_CLEANUP_DRIVER) == "QPSQL")
            QSKIP("The program's run is on SQLite only");
        if (!ServerClock::available())
            QSKIP("libfaketime is not installed (Debian package faketime)");
        PipelineTest::RtspTestServer camera;
        QVERIFY2(camera.start(recordingCamera()), qPrintable(camera.errorText()));
        ServerRun run(CORVANE_CLEANUP_PROGRAM);
        QVERIFY(run.valid());
        run.process().setArguments({"--cleanup-ms", "2000"});
        const quint16 port = freeTcpPort();
        QVERIFY(run.startQuietOn(port));
        QCOMPARE(run.stop(SIGTERM), 0);
        const QString connection = "program-" + QString::number(port);
        ProgramDatabase program(run, connection);
        QSqlDatabase& db = program.db;
        QVERIFY(db.open());
        auto exec = [&program](const QString& sql, const QVariantMap& values = {})
        { return program.exec(sql, values); };
        auto count = [&program](const QString& where) { return program.count(where); };
        QVERIFY(recordFrom(program, camera.url()));
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        // A recording of long ago whose row is gone: its folder goes.
        const QString longAgo = videoBase + "/events/2025_01_02/{00000000-0000-4000-8000-000000000079}.flv";
        QVERIFY(touch(longAgo, QDateTime(QDate(2025, 1, 2), QTime(12, 0), Qt::UTC)));

        ServerClock clock(run.path("clock-offset"));
        QVERIFY(clock.set("-100d"));
        clock.applyTo(run.process());
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted() && ServerRun::waitListening(port), run.logTails(20));

        // An event and a timelapse segment record, and the clean-up has run.
        TRY_VERIFY_TOLD(count("type = 2 AND final = 0") == 1 && count("type = 3 AND final = 0") == 1,
                        run.logTails(8), 90000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(longAgo), 30000);
        QElapsedTimer recording;
        recording.start();
        QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() >= 5000, 20000);
        QStringList recorded;
        QSet<QString> folders;
        {
            QSqlQuery query(db);
            QVERIFY(query.exec("SELECT filePath FROM archive WHERE id > 1"));
            while (query.next())
            {
                recorded << query.value(0).toString();
                folders.insert(
                    QFileInfo(QFileInfo(query.value(0).toString()).absolutePath()).canonicalFilePath());
            }
        }
        // Named 100 days ago.
        for (const QString& folder : folders)
            QVERIFY2(Corvane::ArchiveCleanup::folderDate(QFileInfo(folder).fileName()) <
                         QDate::currentDate().addDays(-90),
                     qPrintable(folder));
        ArchiveAudit audit(videoBase);
        audit.remember(db);

        QVERIFY(clock.set("+0"));
        QVERIFY(twoRunsSeen(run, videoBase));
        for (const QString& file : recorded)
            QVERIFY2(QFile::exists(file), qPrintable(file));
        QCOMPARE(count("1 = 1"), recorded.size());

        QCOMPARE(run.stop(SIGTERM, 60000), 0);
        QCOMPARE(count("final = 0"), 0);
        for (const QString& file : recorded)
            QVERIFY2(QFile::exists(file), qPrintable(file));
        const QStringList log = run.mainLogMessages();
        QCOMPARE(log.filter("file missing").size(), 0);
        QCOMPARE(log.filter("Old archive folder removed").size(), 3);
        for (const QString& folder : folders)
            QVERIFY2(log.filter(folder).filter("Old archive folder removed").isEmpty(), qPrintable(folder));
        const QStringList problems = audit.problems(db, log);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // One day kept. A first run records an event and the continuous
    // timelapse at noon yesterday (its system clock set there by libfaketime,
    // the steady clock left alone); the second starts at noon today with the
    // clean-up every 2 s, and its clock is then set a day ahead. A day of
    // time passing would remove nothing recorded yesterday, so the step does
    // not either: every row, file and dated folder stays (two runs seen after
    // the step, by an old folder without rows that each removes), and the
    // archive audit holds after the stop. Noon keeps every date the same
    // whatever the hour the test runs at.
    void clockSetAheadRemovesNothingOfYesterday()
    {
        if (QString(CORVANE_ARCHIVE_CLEANUP_DRIVER) == "QPSQL")
            QSKIP("The program's run is on SQLite only");
        if (!ServerClock::available())
            QSKIP("libfaketime is not installed (Debian package faketime)");
        PipelineTest::RtspTestServer camera;
        QVERIFY2(camera.start(recordingCamera()), qPrintable(camera.errorText()));
        ServerRun run(CORVANE_CLEANUP_PROGRAM);
        QVERIFY(run.valid());
        run.process().setArguments({"--cleanup-ms", "2000"});
        const quint16 port = freeTcpPort();
        QVERIFY(run.startQuietOn(port));
        QCOMPARE(run.stop(SIGTERM), 0);
        const QString connection = "program-ahead-" + QString::number(port);
        ProgramDatabase program(run, connection);
        QSqlDatabase& db = program.db;
        QVERIFY(db.open());
        auto exec = [&program](const QString& sql, const QVariantMap& values = {})
        { return program.exec(sql, values); };
        auto count = [&program](const QString& where) { return program.count(where); };
        QVERIFY(recordFrom(program, camera.url()));
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();

        // The server's clock at noon UTC of the given day from today on (it
        // goes on from there), whatever the test's own clock says.
        ServerClock clock(run.path("clock-offset"));
        const QDate today = QDateTime::currentDateTimeUtc().date();
        auto setClockToNoon = [&](int days)
        { return clock.setTo(QDateTime(today.addDays(days), QTime(12, 0), Qt::UTC)); };
        clock.applyTo(run.process());
        run.writeSettings({{"server/isFirstRun", true}});

        // Yesterday: an event and a timelapse segment some seconds long.
        QVERIFY(setClockToNoon(-1));
        run.start();
        VERIFY_TOLD(run.waitStarted() && ServerRun::waitListening(port), run.logTails(20));
        TRY_VERIFY_TOLD(count("type = 2 AND final = 0") == 1 && count("type = 3 AND final = 0") == 1,
                        run.logTails(8), 90000);
        QElapsedTimer recording;
        recording.start();
        QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() >= 5000, 20000);
        QCOMPARE(run.stop(SIGTERM, 60000), 0);
        QCOMPARE(count("final = 0"), 0);
        const QString yesterday = today.addDays(-1).toString("yyyy_MM_dd");
        QStringList recorded;
        {
            QSqlQuery query(db);
            QVERIFY(query.exec("SELECT filePath FROM archive WHERE id > 1"));
            while (query.next())
            {
                recorded << query.value(0).toString();
                QCOMPARE(QFileInfo(QFileInfo(recorded.last()).absolutePath()).fileName(), yesterday);
            }
        }
        QVERIFY(recorded.size() >= 2);
        ArchiveAudit audit(videoBase);
        audit.remember(db);

        // Today, then a day ahead: a sentinel folder of long ago shows each
        // run of the clean-up after the step.
        QVERIFY(setClockToNoon(0));
        run.start();
        VERIFY_TOLD(run.waitStarted() && ServerRun::waitListening(port), run.logTails(20));
        const int rows = count("1 = 1");
        QVERIFY(setClockToNoon(1));
        QVERIFY(twoRunsSeen(run, videoBase));
        for (const QString& file : recorded)
            QVERIFY2(QFile::exists(file), qPrintable(file));
        for (const char* folder : {"events", "tmlps", "tmlpsLong"})
        {
            const QString dated = videoBase + "/" + folder + "/" + yesterday;
            if (std::any_of(recorded.cbegin(), recorded.cend(),
                            [&](const QString& file) { return file.startsWith(dated + "/"); }))
                QVERIFY2(QDir(dated).exists(), qPrintable(dated));
        }
        QVERIFY(count("1 = 1") >= rows);
        QCOMPARE(count(QString("filePath IN ('%1')").arg(recorded.join("', '"))), recorded.size());
        QCOMPARE(run.mainLogMessages().filter(yesterday).filter("Old archive folder removed").size(), 0);

        QCOMPARE(run.stop(SIGTERM, 60000), 0);
        const QStringList problems = audit.problems(db, run.mainLogMessages());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // A server that started with its clock 100 days behind, set right since:
    // folders named 100 days ago hold what was recorded since the start. A
    // folder stays while a row in it names video of the kept days (dated
    // anew after the step, though inserted 100 days "ago"), a recording in
    // it is not finished, a file in it is open, or a row in it was made
    // since the start (its video is no older than the start, whatever its
    // dates say); each is logged as kept. A folder of old rows made before
    // the start goes.
    void folderNamedBeforeAClockStepKeepsItsRecentVideo()
    {
        setStorage(true, 1);
        const qint64 stepped = utcMs(9, 1, 12);
        const QString trulyOld = base + "/events/2026_08_30/old.flv";
        QVERIFY(touch(trulyOld));
        addRow(trulyOld, utcMs(8, 30, 12));

        const QString redated = base + "/events/2026_09_01/redated.flv";
        const QString unfinished = base + "/tmlpsLong/2026_09_01/running.flv";
        const QString open = base + "/tmlps/2026_09_01/open.flv";
        const QString sinceStart = base + "/events/2026_08_31/since-start.flv";
        for (const QString& file : {redated, unfinished, open, sinceStart})
            QVERIFY(touch(file, QDateTime::fromMSecsSinceEpoch(stepped, Qt::UTC)));
        const qlonglong redatedRow = addRow(redated, Now.toMSecsSinceEpoch() - 3600000, true, stepped);
        const qlonglong unfinishedRow = addRow(unfinished, stepped, false);
        const qlonglong sinceStartRow = addRow(sinceStart, utcMs(8, 31, 12), true, -1, true);
        QFile writing(open);
        QVERIFY(writing.open(QIODevice::Append));

        harness->log().clear();
        ArchiveCleanup::run(harness->db(), base, Now);
        for (const QString& file : {redated, unfinished, open, sinceStart})
        {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            const QString folder = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
            const QString kept = QString("Old archive folder kept: '%1'").arg(folder);
            QVERIFY2(harness->log().count(kept) == 1, qPrintable(kept));
        }
        QCOMPARE(rowIds(), (QList<qlonglong>{redatedRow, unfinishedRow, sinceStartRow}));
        QVERIFY(!QFile::exists(trulyOld));
        QVERIFY(!QDir(base + "/events/2026_08_30").exists());

        // Closed, the file without a row is judged by its last write.
        writing.close();
        ArchiveCleanup::run(harness->db(), base, Now);
        QVERIFY(!QFile::exists(open));
        for (const QString& file : {redated, unfinished, sinceStart})
            QVERIFY2(QFile::exists(file), qPrintable(file));
        QCOMPARE(rowIds(), (QList<qlonglong>{redatedRow, unfinishedRow, sinceStartRow}));
    }
    // The clock the runs go by, given its looks (a hold of 60 s, one look
    // a second unless a row says otherwise): a step forward is believed once
    // every look of its hold saw it, then at the least step those looks saw;
    // a step back, or a look that saw the clock set right within the hold,
    // is believed at once and makes a later step wait its whole hold again.
    void believedClockTakesAStepForwardOnceItHeld_data()
    {
        QTest::addColumn<qint64>("startOffsetMs");
        QTest::addColumn<ClockLooks>("looks");
        auto held = [](qint64 fromMs, qint64 toMs, qint64 offsetMs, qint64 believedMs, qint64 believedFromMs)
        {
            ClockLooks looks;
            for (qint64 at = fromMs; at <= toMs; at += 1000)
                looks << ClockLook{at, offsetMs, at >= believedFromMs ? offsetMs : believedMs};
            return looks;
        };
        QTest::newRow("no step") << qint64(0) << held(0, 120000, 0, 0, 0);
        QTest::newRow("a slew below a second") << qint64(0) << held(0, 120000, 900, 0, INT64_MAX);
        QTest::newRow("started a day behind, set right") << -DayMs << held(10000, 80000, 0, -DayMs, 70000);
        QTest::newRow("set a day ahead, held") << qint64(0) << held(10000, 80000, DayMs, 0, 70000);
        QTest::newRow("set a day ahead, set right after 59 s, ahead again")
            << qint64(0)
            << held(10000, 68000, DayMs, 0, INT64_MAX) + ClockLooks{{69000, 0, 0}} +
                   held(70000, 140000, DayMs, 0, 130000);
        QTest::newRow("set back a day: believed at once, the step back forward too")
            << qint64(0) << held(0, 30000, -DayMs, 0, INT64_MAX) + held(31000, 31000, 0, 0, 0);
        QTest::newRow("a day ahead, then two: the least is believed, the rest waits its hold")
            << qint64(0)
            << held(0, 30000, DayMs, 0, INT64_MAX) + held(31000, 59000, 2 * DayMs, 0, INT64_MAX) +
                   ClockLooks{{60000, 2 * DayMs, DayMs}} + held(61000, 130000, 2 * DayMs, DayMs, 121000);
        QTest::newRow("looks a minute apart, the last one seeing it set right")
            << qint64(0) << ClockLooks{{0, DayMs, 0}, {59999, DayMs, 0}, {60000, 0, 0}, {120000, 0, 0}};
    }
    void believedClockTakesAStepForwardOnceItHeld()
    {
        QFETCH(qint64, startOffsetMs);
        QFETCH(ClockLooks, looks);
        Corvane::BelievedClock clock(60000);
        clock.restart(startOffsetMs);
        for (const ClockLook& look : looks)
        {
            clock.look(look.offsetMs, look.atMs);
            const QString at = QString("at %1 ms, the clock %2 ms off").arg(look.atMs).arg(look.offsetMs);
            QVERIFY2(
                clock.believedOffsetMs() == look.believedMs,
                qPrintable(
                    at +
                    QString(": believed %1, not %2").arg(clock.believedOffsetMs()).arg(look.believedMs)));
            // Never later than the system clock, never later than believed.
            QCOMPARE(clock.nowMs(look.offsetMs, look.atMs),
                     look.atMs + std::min(look.offsetMs, look.believedMs));
        }
    }

    // One day kept. The program starts with its clock a day behind (noon
    // yesterday UTC: a machine without a clock battery), with rows of video
    // two days old (due by the right clock, not by the clock a day behind)
    // and of yesterday (kept either way), and the clean-up every 2 s. The
    // clock is then set right (noon today): the runs keep what is due while
    // the step has not held for its hold (20 s here, an hour in the product),
    // the step is logged when seen and when believed, and from then on the
    // due rows go with their folders, no sooner than the hold after the
    // step; yesterday's stay, and the archive audit holds after the stop.
    // Noon keeps every date the same whatever the hour the test runs at.
    void clockSetRightAfterAStartADayBehindRemovesWhatIsDue()
    {
        if (QString(CORVANE_ARCHIVE_CLEANUP_DRIVER) == "QPSQL")
            QSKIP("The program's run is on SQLite only");
        if (!ServerClock::available())
            QSKIP("libfaketime is not installed (Debian package faketime)");
        constexpr qint64 HoldMs = 20000;
        ServerRun run(CORVANE_CLEANUP_PROGRAM);
        QVERIFY(run.valid());
        run.process().setArguments({"--cleanup-ms", "2000", "--clock-hold-ms", QString::number(HoldMs)});
        const quint16 port = freeTcpPort();
        QVERIFY(run.startQuietOn(port));
        QCOMPARE(run.stop(SIGTERM), 0);
        const QString connection = "program-behind-" + QString::number(port);
        ProgramDatabase program(run, connection);
        QSqlDatabase& db = program.db;
        QVERIFY(db.open());
        auto exec = [&program](const QString& sql, const QVariantMap& values = {})
        { return program.exec(sql, values); };
        auto count = [&program](const QString& where) { return program.count(where); };
        QVERIFY(exec("UPDATE device SET enabled = 0"));
        QVERIFY(exec("UPDATE storageSettings SET isAutoDeleteOldFiles = 1, deleteAfter = 1"));
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        const QDate today = QDateTime::currentDateTimeUtc().date();
        auto noonOf = [&](int days) { return QDateTime(today.addDays(days), QTime(12, 0), Qt::UTC); };
        struct Recording
        {
            QString file;
            QDateTime start;
            int type;
        };
        auto pathOf = [&](const char* folder, int days, const QString& name)
        { return videoBase + "/" + folder + "/" + today.addDays(days).toString("yyyy_MM_dd") + "/" + name; };
        const QList<Recording> due{
            {pathOf("events", -2, "{00000000-0000-4000-8000-000000000201}.flv"), noonOf(-2), 2},
            {pathOf("tmlpsLong", -2, "{00000000-0000-4000-8000-000000000202}.flv"), noonOf(-2).addSecs(60),
             3}};
        const QList<Recording> kept{
            {pathOf("events", -1, "{00000000-0000-4000-8000-000000000203}.flv"), noonOf(-1), 2}};
        QStringList files;
        for (const Recording& r : due + kept)
            files << r.file;
        QVERIFY(makeClips(files));
        for (const Recording& r : due + kept)
        {
            const qint64 start = r.start.toMSecsSinceEpoch();
            // A timelapse file plays 30 times faster than the time its row spans.
            const qint64 span = r.type == 3 ? 30000 : 1000;
            QVERIFY(
                exec("INSERT INTO archive (rstIDDevice, rstIdOwner, deviceName, type, archiveUuid, dtStart, "
                     "dtEnd, duration, xOffset, filePath, final, dtInsert, dtUpdate, detected, "
                     "youtubeUploadedStatus, tgUploadedStatus) SELECT id, rstIdOwner, deviceName, :t, :u, "
                     ":s, :e, :d, 0, :f, 1, :e, :e, '', 'created', 'created' FROM device WHERE id = 2",
                     {{":t", r.type},
                      {":u", QFileInfo(r.file).completeBaseName()},
                      {":s", start},
                      {":e", start + span},
                      {":d", span},
                      {":f", r.file}}));
        }
        QCOMPARE(count("1 = 1"), 3);

        ServerClock clock(run.path("clock-offset"));
        auto setClockToNoon = [&](int days) { return clock.setTo(noonOf(days)); };
        clock.applyTo(run.process());

        QStringList dueFolders;
        for (const Recording& r : due)
            dueFolders << QFileInfo(QFileInfo(r.file).absolutePath()).canonicalFilePath();
        run.writeSettings({{"server/isFirstRun", true}});

        // A day behind: the runs remove nothing of the rows.
        QVERIFY(setClockToNoon(-1));
        QElapsedTimer dayBehind;
        dayBehind.start();
        run.start();
        VERIFY_TOLD(run.waitStarted() && ServerRun::waitListening(port), run.logTails(20));
        QVERIFY(twoRunsSeen(run, videoBase));
        QCOMPARE(count("1 = 1"), 3);

        // Set right: not believed before the step has held.
        QVERIFY(setClockToNoon(0));
        const qint64 behindForMs = dayBehind.elapsed();
        QElapsedTimer sinceStep;
        sinceStep.start();
        QVERIFY(twoRunsSeen(run, videoBase));
        if (sinceStep.elapsed() < HoldMs)
            QCOMPARE(count("1 = 1"), 3);
        TRY_VERIFY_TOLD(count("1 = 1") == 1, run.logTails(20), HoldMs + 60000);
        const qint64 removedAfter = sinceStep.elapsed();
        // The program took the step a second after it was made at the latest.
        QVERIFY2(removedAfter >= HoldMs - 1500,
                 qPrintable(QString("due rows removed %1 ms after the step").arg(removedAfter)));
        for (const Recording& r : due)
        {
            QVERIFY2(!QFile::exists(r.file), qPrintable(r.file));
            QVERIFY2(!QDir(QFileInfo(r.file).absolutePath()).exists(), qPrintable(r.file));
        }
        for (const Recording& r : kept)
            QVERIFY2(QFile::exists(r.file), qPrintable(r.file));
        QCOMPARE(count(QString("filePath = '%1'").arg(kept.first().file)), 1);
        ArchiveAudit audit(videoBase);
        audit.remember(db);

        QCOMPARE(run.stop(SIGTERM, 60000), 0);
        const QStringList log = run.mainLogMessages();
        // The step: a day, less the time the program ran before it (no more
        // than the test's clock was a day behind, however slow the machine).
        const QRegularExpression seen("The system clock stands (\\d+) s ahead of the time the old-file "
                                      "clean-up goes by: it goes by it once that has held for 20 s");
        const QRegularExpression believed("The old-file clean-up goes by the system clock's step of (\\d+) s "
                                          "forward from now on: it has held for 20 s");
        for (const QRegularExpression& line : {seen, believed})
        {
            const QStringList found = log.filter(line);
            QVERIFY2(found.size() == 1, qPrintable(line.pattern() + "\n" + found.join("\n")));
            const int seconds = line.match(found.first()).captured(1).toInt();
            QVERIFY2(seconds >= 86400 - behindForMs / 1000 - 2 && seconds <= 86400,
                     qPrintable(QString("%1 (the clock was a day behind for %2 ms)")
                                    .arg(found.first())
                                    .arg(behindForMs)));
        }
        for (const QString& folder : dueFolders)
            QVERIFY2(log.filter(QString("Old archive folder removed: '%1'").arg(folder)).size() == 1,
                     qPrintable(folder));
        const QStringList problems = audit.problems(db, log);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

QTEST_GUILESS_MAIN(TestArchiveCleanup)
#include "tst_archiveCleanup.moc"
