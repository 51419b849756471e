// Faults injected into the media server process while its cameras record
// (RTSP test cameras, motion detection on), each run ending with the archive
// audit (every row's file present, probed and as long as its row says, no
// file without a row, every removal logged): killed during an event (the
// event is kept, finished from its file), the system clock stepping a day
// back and forward (every second kept, rows dated by the clock), a camera
// that hangs mid-event (the row as long as the file), the archive disk filling up (no
// row names an empty file; motion records again within 10 s of space
// returning, the timelapse within a minute), a stop under continuous motion with clients signed in
// (no event of 0 s), a camera that keeps dropping (its short timelapse
// segments are kept) and a camera that cannot be reached (its loss logged
// once with the reason, its return too; the console shows no more; the live
// answer says why, and since when, for a port that refuses, a wrong login and
// an address no host answers for), motion switched while the camera is away
// (recording follows the switch once it answers), the server stalled for 20 s
// (the camera's spacing kept through the burst that follows) and for 60 s while
// its camera dropped (every picture at its own time, none twice, the rows true
// to their files), a camera whose key pictures are 48 s apart under motion all
// the time (every picture in some file), and the archive folders
// or a recording file removed while recording (the recordings go on in new files, the log names
// the files gone, their rows are kept over a restart).
#include "ArchiveAudit.h"
#include "FreePort.h"
#include "NetNamespace.h"
#include "RtspTestServer.h"
#include "ServerClock.h"
#include "ServerRun.h"
#include "TestMedia.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/SecretMask.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QUuid>
#include <QtTest>
#include <sys/mount.h>

using PipelineTest::RtspTestServer;
using PipelineTest::TestMedia;
using VexoCore::DTO;

namespace
{
// One media server in its run folder with its database open beside it.
class Rig
{
public:
    Rig() : m_connection(QUuid::createUuid().toString()) {}
    ~Rig()
    {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }

    ServerRun run;
    quint16 port = 0;

    QString videoBase() const { return run.path("VideoArchive"); }
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection); }

    // The first start makes the database; the server is stopped again.
    bool firstStart()
    {
        port = freeTcpPort();
        if (!run.startQuietOn(port) || run.stop(SIGTERM) != 0)
            return false;
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_connection);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        return db.open();
    }

    bool exec(const QString& sql, const QVariantMap& values = {})
    {
        QSqlQuery query(db());
        query.prepare(sql);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            query.bindValue(it.key(), it.value());
        if (!query.exec())
        {
            qWarning() << sql << query.lastError().text();
            return false;
        }
        return true;
    }
    QVariant scalar(const QString& sql)
    {
        QSqlQuery query(db());
        const QVariant value = query.exec(sql) && query.next() ? query.value(0) : QVariant();
        query.finish();
        return value;
    }

    // Camera 2 on the source, with motion detection or not; camera 3 off.
    bool setCamera(const QString& source, bool motion)
    {
        return exec("UPDATE device SET source = :s, deviceName = 'door', enabled = 1, isDetectMotion = :m "
                    "WHERE id = 2",
                    {{":s", source}, {":m", motion ? 1 : 0}}) &&
               exec("UPDATE device SET enabled = 0 WHERE id = 3") &&
               exec("INSERT INTO plugin (device_id) SELECT 2 WHERE 2 NOT IN (SELECT device_id FROM plugin)");
    }
    bool setContinuousTimelapse(bool on)
    {
        return exec("UPDATE storageSettings SET isContinuouslyRecordTmlps = :on", {{":on", on ? 1 : 0}});
    }

    // The first start, then the camera and the timelapse setting.
    bool prepare(const QString& source, bool motion, bool continuousTimelapse)
    {
        return firstStart() && setCamera(source, motion) && setContinuousTimelapse(continuousTimelapse);
    }

    // Starts the server again, its console (both streams) into console.txt.
    bool start()
    {
        run.writeSettings({{"server/isFirstRun", true}});
        run.process().setStandardOutputFile(run.path("console.txt"), QIODevice::Append);
        run.process().setStandardErrorFile(run.path("console.txt"), QIODevice::Append);
        run.start();
        return run.waitStarted() && ServerRun::waitListening(port);
    }
    QString console() const
    {
        QFile file(run.path("console.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    int rows(const QString& where)
    {
        return scalar("SELECT COUNT(*) FROM archive WHERE id > 1 AND " + where).toInt();
    }

    // The files of one archive folder ("events", "tmlps", "tmlpsLong").
    QStringList files(const QString& folder) const
    {
        QStringList found;
        QDirIterator it(videoBase() + "/" + folder, {"*.flv"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    // The running recording of the type whose file holds more than `bytes`.
    QString runningFile(int type, qint64 bytes)
    {
        const QString file =
            scalar(QString("SELECT filePath FROM archive WHERE type = %1 AND final = 0 ORDER BY id DESC")
                       .arg(type))
                .toString();
        return !file.isEmpty() && QFileInfo(file).size() > bytes ? file : QString();
    }
    // Motion detection of camera 2 switched through a client's update.
    bool switchMotion(bool on)
    {
        WireTestClient admin;
        if (!admin.signIn(port, "admin"))
            return false;
        const DTO answer =
            admin.ask("device_trUpdate", DTO{{"values", QJsonObject{{"id", 2}, {"isDetectMotion", on}}}});
        if (answer.value("RES") != QJsonValue(true))
            qWarning() << answer.data();
        return answer.value("RES") == QJsonValue(true) &&
               scalar("SELECT isDetectMotion FROM device WHERE id = 2").toBool() == on;
    }

    QStringList auditProblems(const ArchiveAudit& audit)
    {
        return audit.problems(db(), run.mainLogMessages());
    }

    // What a failed wait for a recording file shows: its size, the archive's
    // timelapse rows and the last lines of every log of the run.
    QString recordingState(const QString& file)
    {
        QStringList state{QString("%1: %2 bytes").arg(file).arg(QFileInfo(file).size())};
        QSqlQuery rowsNow(db());
        rowsNow.exec("SELECT id, final, filePath FROM archive WHERE type = 3 ORDER BY id");
        while (rowsNow.next())
            state << QString("row %1 final %2 %3")
                         .arg(rowsNow.value(0).toString(), rowsNow.value(1).toString(),
                              rowsNow.value(2).toString());
        state << run.logTails();
        return state.join("\n");
    }

    // The log lines of the run about its camera readers (connections lost
    // and made, reads that timed out, restarts), each with its time: the
    // last `count` of them.
    QString readerLogLines(int count = 40) const
    {
        static const QRegularExpression about(
            "reader|interrupt_callback|Camera (unreachable|reachable|picture)|Cannot read source|"
            "input video params|input stream information");
        QStringList found;
        QDirIterator logs(run.path("var/log"), {"*.txt"}, QDir::Files, QDirIterator::Subdirectories);
        QStringList names;
        while (logs.hasNext())
            names << logs.next();
        names.sort();
        for (const QString& name : names)
        {
            QFile log(name);
            if (!log.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : log.readAll().split('\n'))
                if (about.match(QString::fromUtf8(line)).hasMatch())
                    found << QString::fromUtf8(line).left(400);
        }
        return found.mid(std::max(0, int(found.size()) - count)).join("\n");
    }

private:
    QString m_connection;
};

// A recording's first video packets as a failure shows them: each one's
// time, size, key flag and the start of its bytes' MD5 (the same picture
// twice has the same bytes).
QString firstPacketsText(const QString& file, int count)
{
    QStringList lines;
    for (const QJsonValue& value : TestMedia::packets(file, 0, count))
    {
        const QJsonObject packet = value.toObject();
        lines << QString("  %1 s, %2 bytes%3, %4")
                     .arg(packet.value("pts_time").toString(), packet.value("size").toString(),
                          packet.value("flags").toString().startsWith('K') ? ", key" : "",
                          packet.value("data_hash").toString().mid(4, 12));
    }
    return lines.join("\n");
}

// Each finished timelapse row of the type ends where its file's last picture
// was taken (the file plays 30 times faster), within 1 s, and not before it
// starts; one text per row that does not.
QStringList timelapseRowsEndingElsewhere(Rig& rig, int type)
{
    QStringList found;
    QSqlQuery q(rig.db());
    q.exec(QString("SELECT archiveUuid, dtStart, dtEnd, filePath FROM archive WHERE type = %1 AND final = 1")
               .arg(type));
    while (q.next())
    {
        const qint64 start = q.value(1).toLongLong();
        const qint64 end = q.value(2).toLongLong();
        const QString file = q.value(3).toString();
        if (!QFileInfo::exists(file))
            continue;
        const QJsonArray frames = TestMedia::frames(file, 0);
        if (frames.isEmpty())
        {
            found << q.value(0).toString() + ": no picture";
            continue;
        }
        const double last = frames.last().toObject().value("pts_time").toString().toDouble() -
                            frames.first().toObject().value("pts_time").toString().toDouble();
        const qint64 lastTaken = start + qint64(last * 1000 * 30);
        if (end < start || std::abs(end - lastTaken) > 1000)
            found << QString("%1: %2 .. %3, its last picture taken at %4 (%5 pictures)")
                         .arg(q.value(0).toString())
                         .arg(start)
                         .arg(end)
                         .arg(lastTaken)
                         .arg(frames.size());
    }
    return found;
}

RtspTestServer::Options smallCamera()
{
    RtspTestServer::Options options = RtspTestServer::Options::small(25, false);
    options.kbps = 600;
    return options;
}

// A tmpfs on a folder of the run, made and removed by the test (as root).
class SmallDisk
{
public:
    SmallDisk(const QString& folder, qint64 bytes) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_ok = ::mount("tmpfs", folder.toUtf8().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       QString("size=%1").arg(bytes).toUtf8().constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_ok)
            ::umount2(m_folder.toUtf8().constData(), MNT_DETACH);
    }
    bool ok() const { return m_ok; }
    qint64 free() const { return QStorageInfo(m_folder).bytesAvailable(); }

    // Fills the disk up to `leave` bytes with a file of the test's own.
    bool fill(qint64 leave)
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::Append))
            return false;
        const QByteArray block(64 * 1024, 'x');
        // The recordings write meanwhile: a refused block means full too.
        while (free() > leave + block.size())
            if (filler.write(block) != block.size() || !filler.flush())
                break;
        return true;
    }
    void release() { QFile::remove(fillerPath()); }

private:
    // Beside the archive folders, inside the small disk.
    QString fillerPath() const { return m_folder + "/filler.bin"; }
    QString m_folder;
    bool m_ok = false;
};
} // namespace

class TestRecordingFaults : public QObject
{
    Q_OBJECT

private slots:
    void killedDuringAnEventKeepsTheEvent()
    {
        RtspTestServer camera;
        QVERIFY2(camera.start(smallCamera()), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), true, false));
        QVERIFY(rig.start());

        // An event runs and its file grows: some seconds are recorded.
        QString uuid;
        QString file;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                QSqlQuery q(rig.db());
                if (!q.exec("SELECT archiveUuid, filePath FROM archive WHERE type = 2 AND final = 0") ||
                    !q.next())
                    return false;
                uuid = q.value(0).toString();
                file = q.value(1).toString();
                return true;
            }(),
            90000);
        // Its start is on the disk with its row; live video follows it
        // there in blocks: the kill comes once one has been written.
        const qint64 atStart = QFileInfo(file).size();
        QVERIFY(atStart > 1024);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > atStart, 60000);
        QCOMPARE(rig.run.stop(SIGKILL), -2);
        ArchiveAudit audit(rig.videoBase());
        audit.remember(rig.db());

        QVERIFY(rig.start());
        QSqlQuery kept(rig.db());
        QVERIFY(kept.exec(QString("SELECT final, duration FROM archive WHERE archiveUuid = '%1'").arg(uuid)));
        QVERIFY2(kept.next(), "the killed event lost its row");
        QVERIFY(kept.value(0).toBool());
        QVERIFY2(kept.value(1).toLongLong() > 0, qPrintable(kept.value(1).toString()));
        kept.finish();
        QVERIFY(QFile::exists(file));
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
        // The log is complete once the process has ended.
        QVERIFY2(rig.run.mainLogMessages()
                         .filter("Unfinished recording finished from its file")
                         .filter(QFileInfo(file).fileName())
                         .size() == 1,
                 qPrintable(rig.run.mainLogMessages().filter("Unfinished").join("\n")));
        const QStringList problems = rig.auditProblems(audit);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void stopUnderContinuousMotionLeavesNoEmptyEvent()
    {
        RtspTestServer camera;
        QVERIFY2(camera.start(smallCamera()), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), true, false));
        QVERIFY(rig.start());
        WireTestClient admin;
        WireTestClient second;
        QVERIFY(admin.signIn(rig.port, "admin"));
        QVERIFY(second.signIn(rig.port, "admin"));
        // The ball moves all the time: motion goes on through the stop.
        QTRY_VERIFY_WITH_TIMEOUT(rig.rows("type = 2 AND final = 0") == 1, 90000);
        // The running event is some seconds old when the stop comes.
        const qint64 started =
            rig.scalar("SELECT dtStart FROM archive WHERE type = 2 AND final = 0").toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() - started > 3000, 30000);
        ArchiveAudit audit(rig.videoBase());
        const int events = rig.rows("type = 2");
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
        // The running event ended with the stop; no other one began.
        QCOMPARE(rig.rows("type = 2"), events);
        QCOMPARE(rig.rows("type = 2 AND duration < 1000"), 0);
        QVERIFY(rig.rows("type = 2") >= 1);
        const QStringList problems = rig.auditProblems(audit);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // The system clock steps a day back, a day forward and then an hour on
    // (left in place) while an event and the continuous timelapse record
    // a camera that numbers its pictures:
    // both keep every second, their rows are as long as their video and
    // dated by the clock as it reads at their end (the event's start moved
    // by the hour, the way the clock went), each picture at its number's
    // time in the file, and each step is logged once. Motion goes on past
    // the event's end: the next event begins with a picture the first holds.
    void clockStepsKeepEverySecond()
    {
        if (!ServerClock::available())
            QSKIP("libfaketime is not installed (Debian package faketime)");
        // A camera that numbers its pictures, with motion all the time.
        RtspTestServer camera;
        RtspTestServer::Options numbered = smallCamera();
        numbered.numbered = true;
        QVERIFY2(camera.start(numbered), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), true, true));
        ServerClock clock(rig.run.path("clock-offset"));
        clock.applyTo(rig.run.process());
        QVERIFY(rig.start());

        QString event;
        TRY_VERIFY_TOLD(rig.rows("type = 2 AND final = 0") == 1 && rig.rows("type = 3 AND final = 0") == 1,
                        rig.run.logTails(8) + "\n== console\n" + rig.console().right(1500), 90000);
        event = rig.scalar("SELECT archiveUuid FROM archive WHERE type = 2 AND final = 0").toString();
        const qint64 announcedStart =
            rig.scalar("SELECT dtStart FROM archive WHERE type = 2 AND final = 0").toLongLong();
        QElapsedTimer recording;
        recording.start();
        QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() >= 8000, 20000);

        // Each step holds 15 s (the server reads the clock file within 1 s);
        // the last one, an hour on, stays: the event's row moves by it.
        QVERIFY(clock.set("-1d"));
        const qint64 back = recording.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() >= back + 15000, 30000);
        QVERIFY(clock.set("+0"));
        const qint64 forward = recording.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() >= forward + 5000, 30000);
        QVERIFY(clock.set("+1h"));
        const qint64 hourOn = recording.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() >= hourOn + 5000, 30000);
        constexpr qint64 HourMs = 3600000;

        // The event runs its course (motion all the time: 90 s).
        const QString done = QString("archiveUuid = '%1' AND final = 1").arg(event);
        QTRY_VERIFY_WITH_TIMEOUT(rig.rows(done) == 1, 150000);
        const qint64 eventSeenMs = recording.elapsed();
        // Motion goes on: the next event records.
        const int eventId =
            rig.scalar(QString("SELECT id FROM archive WHERE archiveUuid = '%1'").arg(event)).toInt();
        const QString nextEvent = QString("type = 2 AND id > %1").arg(eventId);
        TRY_VERIFY_TOLD(rig.rows(nextEvent) >= 1, rig.run.logTails(60), 60000);
        const QString nextFile = rig.scalar("SELECT filePath FROM archive WHERE " + nextEvent).toString();
        const qint64 realEnd = QDateTime::currentMSecsSinceEpoch() + HourMs;
        QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() >= eventSeenMs + 5000, 20000);
        const qint64 timelapseMs = recording.elapsed();
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);

        QSqlQuery row(rig.db());
        // Every second of the event is in its file, the row says so and is
        // dated by today's clock, not a day off.
        QVERIFY(row.exec(
            QString("SELECT dtStart, dtEnd, duration, filePath FROM archive WHERE archiveUuid = '%1'")
                .arg(event)));
        QVERIFY(row.next());
        const qint64 eventEnd = row.value(1).toLongLong();
        // Its start moved by the step left in place, the same way.
        QVERIFY2(
            std::abs(row.value(0).toLongLong() - (announcedStart + HourMs)) <= 2000,
            qPrintable(QString("start %1, announced %2").arg(row.value(0).toLongLong()).arg(announcedStart)));
        const double eventSeconds = ArchiveAudit::probedSeconds(row.value(3).toString());
        QVERIFY2(eventSeconds >= 85.0, qPrintable(QString::number(eventSeconds)));
        // No second is missing between its first and last picture.
        const QJsonArray frames = TestMedia::frames(row.value(3).toString(), 0);
        double largestGap = 0;
        for (int i = 1; i < frames.size(); ++i)
            largestGap =
                std::max(largestGap, frames.at(i).toObject().value("pts_time").toString().toDouble() -
                                         frames.at(i - 1).toObject().value("pts_time").toString().toDouble());
        QVERIFY2(frames.size() >= 20 * 85 && largestGap <= 3.0,
                 qPrintable(QString("%1 pictures, largest gap %2 s").arg(frames.size()).arg(largestGap)));
        // Each picture's time in the file is its number's, within a frame's
        // time: the pictures of the camera's connect (the event began with
        // them) were not squeezed together, nor spread by the steps.
        const QVector<int> numbers = TestMedia::pictureNumbers(row.value(3).toString());
        QCOMPARE(numbers.size(), frames.size());
        const double firstTime = frames.at(0).toObject().value("pts_time").toString().toDouble();
        int offBeat = 0;
        QString offBeatText;
        for (int i = 1; i < frames.size(); ++i)
        {
            const double time = frames.at(i).toObject().value("pts_time").toString().toDouble() - firstTime;
            const double byNumber = (numbers.at(i) - numbers.at(0)) / 25.0;
            if (std::abs(time - byNumber) > 0.045 && ++offBeat <= 5)
                offBeatText += QString(" picture %1 at %2 s, its number says %3 s;")
                                   .arg(numbers.at(i))
                                   .arg(time)
                                   .arg(byNumber);
        }
        QVERIFY2(offBeat == 0,
                 qPrintable(QString("%1 pictures off their time:%2").arg(offBeat).arg(offBeatText)));
        // The next event begins with a picture this one holds: none between
        // the two files is lost.
        const QVector<int> nextNumbers = TestMedia::pictureNumbers(nextFile);
        QVERIFY(!nextNumbers.isEmpty());
        QVERIFY2(nextNumbers.first() <= numbers.last() + 1,
                 qPrintable(QString("the first event ends with picture %1, the next begins with %2")
                                .arg(numbers.last())
                                .arg(nextNumbers.first())));
        QVERIFY2(
            std::abs(row.value(2).toLongLong() / 1000.0 - eventSeconds) <= 1.0,
            qPrintable(QString("row %1 ms, file %2 s").arg(row.value(2).toLongLong()).arg(eventSeconds)));
        QCOMPARE(row.value(1).toLongLong() - row.value(0).toLongLong(), row.value(2).toLongLong());
        QVERIFY2(std::abs(eventEnd - realEnd) <= 30000,
                 qPrintable(QString("%1 vs %2").arg(eventEnd).arg(realEnd)));
        row.finish();
        // The timelapse ran all along (in one segment, or two at an hour's
        // end): its rows cover the whole time, dated by today's clock.
        QVERIFY(row.exec("SELECT SUM(duration), MAX(dtEnd) FROM archive WHERE type = 3"));
        QVERIFY(row.next());
        const qint64 timelapseRowsMs = row.value(0).toLongLong();
        QVERIFY2(timelapseRowsMs >= timelapseMs - 10000 && timelapseRowsMs <= timelapseMs + 60000,
                 qPrintable(QString("rows %1 ms, recorded %2 ms").arg(timelapseRowsMs).arg(timelapseMs)));
        QVERIFY2(std::abs(row.value(1).toLongLong() - (QDateTime::currentMSecsSinceEpoch() + HourMs)) <=
                     60000,
                 qPrintable(row.value(1).toString()));
        row.finish();

        // Each step logged once; nothing refused by the muxer.
        const QStringList log = rig.run.mainLogMessages();
        QCOMPARE(log.filter("The system clock stepped by").size(), 3);
        QCOMPARE(log.filter("The system clock stepped by 3600 s").size(), 1);
        QCOMPARE(log.filter("The system clock stepped by -86400 s").size(), 1);
        QCOMPARE(log.filter("The system clock stepped by 86400 s").size(), 1);
        QCOMPARE(rig.console().count("non monotonically increasing dts"), 0);
        ArchiveAudit audit(rig.videoBase());
        const QStringList problems = rig.auditProblems(audit);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // The server process stalls (SIGSTOP) for 20 s while an event records a
    // camera that numbers its pictures, and goes on: what the camera sent
    // meanwhile arrives in one burst, and the event's file keeps the
    // camera's spacing through it. Every picture is at its number's time
    // within a frame's time, none shares a time with another, and the
    // pictures after the stall lie 20 s on, not squeezed into the moment
    // the burst was read.
    void stalledServerKeepsTheCamerasSpacing()
    {
        RtspTestServer camera;
        RtspTestServer::Options numbered = smallCamera();
        numbered.numbered = true;
        QVERIFY2(camera.start(numbered), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), true, false));
        QVERIFY(rig.start());
        QString file;
        TRY_VERIFY_TOLD(!(file = rig.runningFile(2, 4096)).isEmpty(), rig.run.logTails(8), 90000);
        const pid_t server = static_cast<pid_t>(rig.run.process().processId());
        QCOMPARE(::kill(server, SIGSTOP), 0);
        QElapsedTimer stalled;
        stalled.start();
        QTRY_VERIFY_WITH_TIMEOUT(stalled.elapsed() >= 20000, 30000);
        // A server gone while it stood still says how it ended.
        VERIFY_TOLD(::kill(server, SIGCONT) == 0,
                    rig.run.logTails(20) + "\n== its console:\n" + rig.console().right(4000));
        // Some seconds after the stall are recorded too.
        QElapsedTimer resumed;
        resumed.start();
        QTRY_VERIFY_WITH_TIMEOUT(resumed.elapsed() >= 8000, 20000);
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);

        const QJsonArray frames = TestMedia::frames(file, 0);
        const QVector<int> numbers = TestMedia::pictureNumbers(file);
        QCOMPARE(numbers.size(), frames.size());
        QVERIFY(frames.size() > 25);
        const double firstTime = frames.at(0).toObject().value("pts_time").toString().toDouble();
        int offBeat = 0;
        int shared = 0;
        QString offBeatText;
        double previous = -1;
        for (int i = 0; i < frames.size(); ++i)
        {
            const double time = frames.at(i).toObject().value("pts_time").toString().toDouble() - firstTime;
            if (i > 0 && time <= previous)
                ++shared;
            previous = time;
            const double byNumber = (numbers.at(i) - numbers.at(0)) / 25.0;
            if (std::abs(time - byNumber) > 0.045 && ++offBeat <= 5)
                offBeatText += QString(" picture %1 at %2 s, its number says %3 s;")
                                   .arg(numbers.at(i))
                                   .arg(time)
                                   .arg(byNumber);
        }
        QVERIFY2(offBeat == 0 && shared == 0,
                 qPrintable(QString("%1 pictures off their time, %2 not after the one before:%3")
                                .arg(offBeat)
                                .arg(shared)
                                .arg(offBeatText)));
        // The file spans the stall and the seconds after it: its last
        // picture was taken more than 26 s after its first.
        QVERIFY2(numbers.last() - numbers.first() >= 25 * 26,
                 qPrintable(QString("pictures %1 .. %2").arg(numbers.first()).arg(numbers.last())));
        const QStringList problems = rig.auditProblems(ArchiveAudit(rig.videoBase()));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // The server stopped for 60 s (a suspended machine), its camera gone 10 s
    // into the stop and back 30 s later, the camera numbering its pictures by
    // the clock: what the server reads afterwards (the pictures buffered on
    // the way before the camera went, then the new connection) keeps each
    // picture at its own time, none twice, none of the new connection before
    // its first key picture (they would show old pictures), and every row
    // starts with its file's first picture and is as long as its file.
    void longStallWhileTheCameraDropsPlacesEveryPictureAtItsTime()
    {
        RtspTestServer camera;
        RtspTestServer::Options numbered = smallCamera();
        numbered.numbered = true;
        const qint64 numbersFrom = QDateTime::currentMSecsSinceEpoch();
        numbered.numberedFromMs = numbersFrom;
        QVERIFY2(camera.start(numbered), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), true, false));
        QVERIFY(rig.start());
        TRY_VERIFY_TOLD(!rig.runningFile(2, 4096).isEmpty(), rig.run.logTails(8), 90000);
        const pid_t server = static_cast<pid_t>(rig.run.process().processId());
        QCOMPARE(::kill(server, SIGSTOP), 0);
        QElapsedTimer stalled;
        stalled.start();
        QTRY_VERIFY_WITH_TIMEOUT(stalled.elapsed() >= 10000, 20000);
        camera.stop();
        QTRY_VERIFY_WITH_TIMEOUT(stalled.elapsed() >= 40000, 50000);
        QVERIFY2(camera.restart(), qPrintable(camera.errorText()));
        // Another viewer keeps the camera sending, as a camera does: the
        // server's new connection joins it between two key pictures.
        QProcess viewer;
        viewer.start("ffmpeg", {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", camera.url(), "-c",
                                "copy", "-f", "null", "-"});
        QVERIFY(viewer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(stalled.elapsed() >= 60000, 70000);
        // A server gone while it stood still says how it ended.
        VERIFY_TOLD(::kill(server, SIGCONT) == 0,
                    rig.run.logTails(20) + "\n== its console:\n" + rig.console().right(4000));
        // The new connection records for some seconds.
        const qint64 resumedAt = QDateTime::currentMSecsSinceEpoch();
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() - resumedAt >= 12000, 30000);
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
        viewer.kill();
        viewer.waitForFinished();

        // A picture's number says when it was taken (25 a second from
        // numbersFrom); in each file every picture keeps that time from the
        // file's first one, within a frame.
        const qint64 frameMs = 40;
        QSqlQuery rows(rig.db());
        QVERIFY(rows.exec(
            "SELECT archiveUuid, dtStart, dtEnd, filePath FROM archive WHERE type = 2 ORDER BY id"));
        QStringList wrong;
        // What a file judged wrong shows besides, printed whole on failure.
        QStringList told;
        int files = 0;
        int afterTheStall = 0;
        while (rows.next())
        {
            const QString file = rows.value(3).toString();
            const QJsonArray frames = TestMedia::frames(file, 0);
            const QVector<int> numbers = TestMedia::pictureNumbers(file);
            if (frames.isEmpty() || numbers.size() != frames.size())
            {
                wrong << QString("%1: %2 pictures, %3 numbers read")
                             .arg(file)
                             .arg(frames.size())
                             .arg(numbers.size());
                continue;
            }
            ++files;
            const double firstTime = frames.at(0).toObject().value("pts_time").toString().toDouble();
            int off = 0;
            int again = 0;
            QString text;
            // Where the numbers jump (the pictures of the camera's new
            // connection), the first one is placed by when it arrived, as
            // the file's first picture was: a busy computer delays either by
            // some frames (two cores under full load, by 0.4 s), so the jump
            // may be placed that much late or early. From there the pictures
            // are judged against that place. A jump placed a second or more
            // off counts as pictures off their time, and every picture must
            // keep its spacing.
            const double arrivalDelay = 1.0;
            double anchor = 0;
            for (int i = 0; i < frames.size(); ++i)
            {
                const double time =
                    frames.at(i).toObject().value("pts_time").toString().toDouble() - firstTime;
                const double byNumber = (numbers.at(i) - numbers.at(0)) * frameMs / 1000.0 + anchor;
                if (i > 0 && numbers.at(i) - numbers.at(i - 1) > 1 &&
                    std::abs(time - byNumber) <= arrivalDelay)
                    anchor += time - byNumber;
                const double expected = (numbers.at(i) - numbers.at(0)) * frameMs / 1000.0 + anchor;
                if (i > 0 && numbers.at(i) <= numbers.at(i - 1))
                    ++again;
                if (std::abs(time - expected) > frameMs / 1000.0 + 0.005)
                    ++off;
                if ((std::abs(time - expected) > frameMs / 1000.0 + 0.005 ||
                     (i > 0 && numbers.at(i) <= numbers.at(i - 1))) &&
                    text.count(';') < 4)
                    text += QString(" picture %1 at %2 s, its number says %3 s;")
                                .arg(numbers.at(i))
                                .arg(time, 0, 'f', 3)
                                .arg(expected, 0, 'f', 3);
            }
            if (numbersFrom + qint64(numbers.last()) * frameMs > resumedAt)
                ++afterTheStall;
            if (off > 0 || again > 0)
            {
                wrong << QString("%1: %2 pictures off their time, %3 not after the one before:%4")
                             .arg(file)
                             .arg(off)
                             .arg(again)
                             .arg(text);
                QStringList read;
                for (int i = 0; i < std::min(int(numbers.size()), 12); ++i)
                    read << QString::number(numbers.at(i));
                told << QString("%1: its first pictures read %2; its first video packets:\n%3")
                            .arg(file, read.join(", "), firstPacketsText(file, 12));
            }
            // The row starts when its first picture was taken and is as
            // long as its file (the camera sends a picture within a frame
            // or two of taking it).
            const qint64 firstTaken = numbersFrom + qint64(numbers.first()) * frameMs;
            const qint64 dtStart = rows.value(1).toLongLong();
            const qint64 dtEnd = rows.value(2).toLongLong();
            const double span = frames.last().toObject().value("pts_time").toString().toDouble() - firstTime;
            if (std::abs(dtStart - firstTaken) > 1000 || std::abs((dtEnd - dtStart) / 1000.0 - span) > 1.0)
                wrong << QString("%1: row %2 .. %3, its first picture taken at %4, its pictures span %5 s")
                             .arg(file)
                             .arg(dtStart)
                             .arg(dtEnd)
                             .arg(firstTaken)
                             .arg(span);
        }
        rows.finish();
        VERIFY_TOLD(wrong.isEmpty(), wrong.join("\n") + "\n" + told.join("\n") +
                                         "\n== the log's lines about the camera's reader:\n" +
                                         rig.readerLogLines());
        QVERIFY2(
            files >= 1 && afterTheStall >= 1,
            qPrintable(
                QString("%1 event files, %2 with pictures after the stall").arg(files).arg(afterTheStall)));
        const QStringList problems = rig.auditProblems(ArchiveAudit(rig.videoBase()));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // A camera with a key picture every 48 s (more than the pre-buffer's
    // capacity holds) under motion all the time: the first event ends after
    // its 90 s and the next begins with the last key picture before it, so
    // every numbered picture from the first file's first on is in some file.
    void keyPicturesFarApartLoseNoPictureBetweenEvents()
    {
        RtspTestServer camera;
        RtspTestServer::Options numbered = smallCamera();
        numbered.numbered = true;
        numbered.keyInterval = 48 * 25;
        QVERIFY2(camera.start(numbered), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), true, false));
        QVERIFY(rig.start());
        TRY_VERIFY_TOLD(rig.rows("type = 2 AND final = 1") >= 1, rig.run.logTails(8), 240000);
        TRY_VERIFY_TOLD(!rig.runningFile(2, 64 * 1024).isEmpty(), rig.run.logTails(8), 120000);
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);

        QSqlQuery rows(rig.db());
        QVERIFY(rows.exec("SELECT filePath FROM archive WHERE type = 2 ORDER BY id"));
        QSet<int> recorded;
        QString files;
        int first = INT_MAX;
        int last = -1;
        while (rows.next())
        {
            const QVector<int> numbers = TestMedia::pictureNumbers(rows.value(0).toString());
            if (numbers.isEmpty())
                continue;
            files += QString(" [%1..%2]").arg(numbers.first()).arg(numbers.last());
            first = std::min(first, numbers.first());
            last = std::max(last, numbers.last());
            for (int number : numbers)
                recorded.insert(number);
        }
        rows.finish();
        QVERIFY2(last - first >= 90 * 25, qPrintable("files" + files));
        QStringList missing;
        for (int i = first; i <= last; ++i)
            if (!recorded.contains(i))
                missing << QString::number(i);
        QVERIFY2(missing.isEmpty(), qPrintable(QString("%1 pictures in no file (%2 ..); files%3")
                                                   .arg(missing.size())
                                                   .arg(missing.mid(0, 10).join(", "))
                                                   .arg(files)));
        QCOMPARE(rig.run.mainLogMessages().filter("no key picture reached it").size(), 0);
        const QStringList problems = rig.auditProblems(ArchiveAudit(rig.videoBase()));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // The camera hangs for 20 s during an event and the event ends while it
    // hangs: the row ends with the last packet written, so it is as long as
    // its file.
    void frozenCameraEndsTheEventWithItsVideo()
    {
        RtspTestServer camera;
        QVERIFY2(camera.start(smallCamera()), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), true, false));
        QVERIFY(rig.start());
        QTRY_VERIFY_WITH_TIMEOUT(rig.rows("type = 2 AND final = 0") == 1, 90000);
        const QString event =
            rig.scalar("SELECT archiveUuid FROM archive WHERE type = 2 AND final = 0").toString();
        // Late in the event's first 45 s, so that it ends while the camera
        // hangs (no picture, no motion).
        QElapsedTimer recording;
        recording.start();
        QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() >= 28000, 40000);
        QVERIFY(camera.freeze());
        QElapsedTimer frozen;
        frozen.start();
        QTRY_VERIFY_WITH_TIMEOUT(frozen.elapsed() >= 20000, 30000);
        camera.thaw();
        const QString done = QString("archiveUuid = '%1' AND final = 1").arg(event);
        QTRY_VERIFY_WITH_TIMEOUT(rig.rows(done) == 1, 120000);
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);

        QSqlQuery row(rig.db());
        QVERIFY(
            row.exec(QString("SELECT duration, filePath FROM archive WHERE archiveUuid = '%1'").arg(event)));
        QVERIFY(row.next());
        const double seconds = ArchiveAudit::probedSeconds(row.value(1).toString());
        QVERIFY2(seconds >= 20.0, qPrintable(QString::number(seconds)));
        QVERIFY2(std::abs(row.value(0).toLongLong() / 1000.0 - seconds) <= 1.0,
                 qPrintable(QString("row %1 ms, file %2 s").arg(row.value(0).toLongLong()).arg(seconds)));
        row.finish();
        ArchiveAudit audit(rig.videoBase());
        const QStringList problems = rig.auditProblems(audit);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void droppingCameraKeepsItsShortSegments()
    {
        RtspTestServer camera;
        QVERIFY2(camera.start(smallCamera()), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), false, true));
        QVERIFY(rig.start());
        ArchiveAudit audit(rig.videoBase());
        // Each time the camera drops, its reader starts over and the
        // segment ends with a few seconds in it: far below 1 MiB.
        for (int drop = 1; drop <= 2; ++drop)
        {
            QTRY_VERIFY_WITH_TIMEOUT(rig.rows("type = 3 AND final = 0") == 1, 90000);
            const QString file =
                rig.scalar("SELECT filePath FROM archive WHERE type = 3 AND final = 0").toString();
            TRY_VERIFY_TOLD(QFileInfo(file).size() > 2048, rig.recordingState(file), 60000);
            audit.remember(rig.db());
            // The segment ends when the camera is back (a new one begins).
            camera.stop();
            QVERIFY2(camera.restart(), qPrintable(camera.errorText()));
            QTRY_VERIFY_WITH_TIMEOUT(rig.rows("type = 3 AND final = 1") >= drop, 90000);
        }
        // The third segment holds video before the stop: one stopped before
        // its first frame holds none, and goes with its row.
        QTRY_VERIFY_WITH_TIMEOUT(rig.rows("type = 3 AND final = 0") == 1, 90000);
        const QString last =
            rig.scalar("SELECT filePath FROM archive WHERE type = 3 AND final = 0").toString();
        TRY_VERIFY_TOLD(QFileInfo(last).size() > 2048, rig.recordingState(last), 60000);
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
        QVERIFY2(rig.rows("type = 3") >= 3,
                 qPrintable(rig.run.mainLogMessages().filter("Timelapse").join("\n")));
        QCOMPARE(rig.run.mainLogMessages().filter("Timelapse file removed").size(), 0);
        // Without motion detection no event timelapse is recorded, not even
        // for a moment at each start.
        QCOMPARE(rig.rows("type = 1"), 0);
        const QStringList problems = rig.auditProblems(audit);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void unreachableCameraIsLoggedOnceWithItsReason()
    {
        RtspTestServer camera;
        QVERIFY2(camera.start(smallCamera()), qPrintable(camera.errorText()));
        camera.stop(); // its port refuses from now on
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), false, false));
        QVERIFY(rig.start());
        const QString loss = "Camera unreachable: '" + camera.url() + "'";
        QTRY_VERIFY_WITH_TIMEOUT(rig.run.mainLogMessages().filter(loss).size() == 1, 60000);
        // Attempts go on every second; the log and the console stay quiet.
        QTest::qWait(5000);
        const QStringList log = rig.run.mainLogMessages();
        QCOMPARE(log.filter(loss).size(), 1);
        QVERIFY2(log.filter(loss).first().contains("Connection refused"),
                 qPrintable(log.filter(loss).first()));
        QCOMPARE(log.filter("Camera still unreachable").size(), 0);
        const QString console = rig.console();
        QCOMPARE(console.count("Connection refused"), 1);
        QCOMPARE(console.count("Could not open"), 0);

        QVERIFY2(camera.restart(), qPrintable(camera.errorText()));
        QTRY_VERIFY_WITH_TIMEOUT(rig.run.mainLogMessages().filter("Camera reachable again after").size() == 1,
                                 60000);
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
        ArchiveAudit audit(rig.videoBase());
        const QStringList problems = rig.auditProblems(audit);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // A camera that streamed to a viewer goes away and a new one comes back
    // on its address (a camera restarted: a new session, its own clock): a
    // viewer that asks for it again gets its pictures again, each time it
    // comes back.
    void cameraBackIsStreamedAgain()
    {
        RtspTestServer::Options options = RtspTestServer::Options::small(10, false);
        auto camera = std::make_unique<RtspTestServer>();
        QVERIFY2(camera->start(options), qPrintable(camera->errorText()));
        options.port = camera->port();
        const QString url = camera->url();
        Rig rig;
        QVERIFY(rig.prepare(url, false, false));
        QVERIFY(rig.start());
        WireTestClient admin;
        QVERIFY(admin.signIn(rig.port, "admin"));
        const auto ask = [&admin]
        {
            const quint16 rtpPort = freeUdpPortPair();
            return admin.ask("device_trGetSDP",
                             DTO{{"idDevice", 2}, {"rtpVideoPort", rtpPort}, {"rtcpVideoPort", rtpPort + 1}});
        };
        const auto playedOn = [&rig](const DTO& live)
        {
            if (live.value("RES") != QJsonValue(true))
                return 0;
            QString errors;
            return TestMedia::playedFrames(live.value("sdpContent").toString(), rig.run.path("live.sdp"), 3,
                                           &errors);
        };
        const auto played = [&ask, &playedOn] { return playedOn(ask()); };
        QTRY_VERIFY_WITH_TIMEOUT(played() >= 10, 60000);
        for (int round = 1; round <= 2; ++round)
        {
            camera.reset();
            const QString loss = "Camera unreachable: '" + url + "'";
            QTRY_COMPARE_WITH_TIMEOUT(rig.run.mainLogMessages().filter(loss).size(), round, 60000);
            // A view taken while the camera is away: its pictures come once
            // the camera is back.
            const DTO heldView = ask();
            qInfo("asked while away: RES %s, sourceError '%s'",
                  heldView.value("RES").toBool() ? "true" : "false",
                  qPrintable(heldView.value("sourceError").toString()));
            camera = std::make_unique<RtspTestServer>();
            QVERIFY2(camera->start(options), qPrintable(camera->errorText()));
            QTRY_COMPARE_WITH_TIMEOUT(rig.run.mainLogMessages().filter("Camera reachable again after").size(),
                                      round, 60000);
            if (heldView.value("RES") == QJsonValue(true))
            {
                const int held = playedOn(heldView);
                QVERIFY2(held >= 10,
                         qPrintable(QString("round %1: the view held %2 frames").arg(round).arg(held)));
            }
            int frames = 0;
            QTRY_VERIFY2_WITH_TIMEOUT((frames = played()) >= 10,
                                      qPrintable(QString("round %1: %2 frames").arg(round).arg(frames)),
                                      60000);
        }
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
    }

    // The live answer for a camera the server cannot open says why and since
    // when; the camera's password shows nowhere in it.
    void liveAnswerTellsWhyTheCameraFails_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("kind");
        QTest::newRow("port refuses") << "refused"
                                      << "refused";
        QTest::newRow("wrong login") << "wrong login"
                                     << "unauthorized";
        QTest::newRow("no host at the address") << "no host"
                                                << "unreachable";
    }
    void liveAnswerTellsWhyTheCameraFails()
    {
        QFETCH(QString, camera);
        QFETCH(QString, kind);
        const QString password = "pw-Wr0ng-4711";
        RtspTestServer server;
        std::unique_ptr<NetNamespace> link;
        QString source;
        if (camera == "no host")
        {
            // An address on a link of this machine that no host answers for.
            link = std::make_unique<NetNamespace>();
            if (!link->valid())
                QSKIP(qPrintable("no network namespace: " + link->error()));
            const QHostAddress nobody(link->hostAddress().toIPv4Address() + 2);
            source = QString("rtsp://cam:%1@%2:554/cam").arg(password, nobody.toString());
        }
        else
        {
            RtspTestServer::Options options = smallCamera();
            if (camera == "wrong login")
                options.login = "cam:right-one";
            QVERIFY2(server.start(options), qPrintable(server.errorText()));
            if (camera == "refused")
                server.stop(); // its port refuses from now on
            source = server.url().replace("rtsp://", QString("rtsp://cam:%1@").arg(password));
        }
        Rig rig;
        QVERIFY(rig.prepare(source, false, false));
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(rig.start());
        const QString loss = "Camera unreachable: '" + VexoCore::SecretMask::stripUrlUserInfo(source) + "'";
        QTRY_VERIFY_WITH_TIMEOUT(rig.run.mainLogMessages().filter(loss).size() == 1, 60000);

        WireTestClient admin;
        QVERIFY(admin.signIn(rig.port, "admin"));
        const quint16 rtpPort = freeUdpPortPair();
        const DTO request{{"idDevice", 2}, {"rtpVideoPort", rtpPort}, {"rtcpVideoPort", rtpPort + 1}};
        const DTO failed = admin.ask("device_trGetSDP", request);
        const QByteArray text = QJsonDocument(failed).toJson(QJsonDocument::Compact);
        QCOMPARE(failed.value("RES"), QJsonValue(false));
        // The code stays the one of a camera without a picture yet.
        QVERIFY2(failed.value("ERRCODE") == QJsonValue(1), text.constData());
        QCOMPARE(failed.value("sourceError").toString(), kind);
        QVERIFY2(!failed.value("sourceErrorText").toString().isEmpty(), text.constData());
        const qint64 since = qint64(failed.value("sourceErrorSince").toDouble());
        QVERIFY2(since >= started && since <= QDateTime::currentMSecsSinceEpoch(), text.constData());
        QVERIFY2(!text.contains(password.toUtf8()), text.constData());

        // Asked again, the outage is still the one that began then.
        const DTO again = admin.ask("device_trGetSDP", request);
        QCOMPARE(again.value("sourceError").toString(), kind);
        QCOMPARE(qint64(again.value("sourceErrorSince").toDouble()), since);

        if (camera == "refused")
        {
            // The camera is back: the stream comes without a failure.
            QVERIFY2(server.restart(), qPrintable(server.errorText()));
            QTRY_VERIFY_WITH_TIMEOUT(
                rig.run.mainLogMessages().filter("Camera reachable again after").size() == 1, 60000);
            DTO live;
            QTRY_VERIFY_WITH_TIMEOUT(
                (live = admin.ask("device_trGetSDP", request)).value("RES") == QJsonValue(true), 60000);
            QVERIFY(!live.contains("sourceError"));
            QVERIFY(!live.contains("sourceErrorSince"));
        }
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
    }

    // The camera cannot be reached when the server starts; motion detection
    // is switched meanwhile; then the camera answers: what it records follows
    // the switch, not the setting the server started with. Off: no event and
    // no event timelapse, however long the ball moves. On: the event
    // timelapse runs (a still picture: no event ends it), and an event
    // begins once the picture moves.
    void motionSwitchedWhileCameraAwayHolds_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::newRow("switched off") << false;
        QTest::newRow("switched on") << true;
    }
    void motionSwitchedWhileCameraAwayHolds()
    {
        QFETCH(bool, motion);
        RtspTestServer camera;
        RtspTestServer::Options options = smallCamera();
        if (motion)
            options.pattern = "smpte"; // nothing moves
        QVERIFY2(camera.start(options), qPrintable(camera.errorText()));
        camera.stop(); // away from the start on
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), !motion, !motion));
        QVERIFY(rig.start());
        TRY_VERIFY_TOLD(rig.run.mainLogMessages().filter("Camera unreachable: '").size() >= 1,
                        rig.run.logTails(), 60000);
        QVERIFY(rig.switchMotion(motion));
        QVERIFY2(camera.restart(), qPrintable(camera.errorText()));
        TRY_VERIFY_TOLD(rig.run.mainLogMessages().filter("Camera reachable again after").size() >= 1,
                        rig.run.logTails(), 60000);
        ArchiveAudit audit(rig.videoBase());
        if (!motion)
        {
            // The continuous timelapse shows the camera has sent 30 s of video.
            QTRY_VERIFY_WITH_TIMEOUT(
                !rig.runningFile(3, 2048).isEmpty() &&
                    QDateTime::currentMSecsSinceEpoch() -
                            rig.scalar("SELECT dtStart FROM archive WHERE type = 3 AND final = 0")
                                .toLongLong() >
                        30000,
                120000);
            QCOMPARE(rig.rows("type IN (1, 2)"), 0);
            QCOMPARE(rig.files("events"), QStringList());
            QCOMPARE(rig.files("tmlps"), QStringList());
        }
        else
        {
            QString segment;
            QTRY_VERIFY_WITH_TIMEOUT(!(segment = rig.runningFile(1, 4096)).isEmpty(), 90000);
            QCOMPARE(rig.rows("type = 2"), 0);
            // The picture moves: motion is detected.
            camera.stop();
            options.pattern = "ball";
            QVERIFY2(camera.start(options), qPrintable(camera.errorText()));
            QTRY_VERIFY_WITH_TIMEOUT(rig.rows("type = 2") >= 1, 120000);
            QVERIFY(rig.rows(QString("type = 1 AND filePath = '%1'").arg(segment)) == 1);
        }
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
        // The quiet time's segment ended when the event began, though the
        // event's file reaches back before that: its row still ends with its
        // own last picture.
        const QStringList ending = timelapseRowsEndingElsewhere(rig, motion ? 1 : 3);
        QVERIFY2(ending.isEmpty(), qPrintable(ending.join("\n")));
        const QStringList problems = rig.auditProblems(audit);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // The event's file and the timelapse folders removed while an event and
    // the long timelapse record: each recorder notices, logs it and goes on
    // in a new file; the
    // rows of the files gone are kept, and the next start names them again.
    void removedArchiveFolderGoesOnInNewFiles()
    {
        RtspTestServer camera;
        QVERIFY2(camera.start(smallCamera()), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), true, true));
        QVERIFY(rig.start());
        QString event;
        QString longSegment;
        QTRY_VERIFY_WITH_TIMEOUT(!(event = rig.runningFile(2, 4096)).isEmpty() &&
                                     !(longSegment = rig.runningFile(3, 2048)).isEmpty(),
                                 120000);
        ArchiveAudit audit(rig.videoBase());
        audit.remember(rig.db());
        // The event's file alone goes (its folder stays), the timelapse
        // folders whole.
        QVERIFY(QFile::remove(event));
        QVERIFY(QFileInfo(event).dir().exists());
        for (const char* folder : {"tmlps", "tmlpsLong"})
            QVERIFY(QDir(rig.videoBase() + "/" + folder).removeRecursively());

        // Both recordings go on in new files, and the log says why.
        const auto logged = [&rig](const QString& text, const QString& file)
        { return !rig.run.mainLogMessages().filter(text).filter(QFileInfo(file).fileName()).isEmpty(); };
        QTRY_VERIFY_WITH_TIMEOUT(
            logged("Event file missing while it was being recorded", event) &&
                logged("Timelapse file missing while it was being recorded", longSegment),
            60000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.files("events").size() >= 1 && rig.files("tmlpsLong").size() >= 1 &&
                                     !rig.runningFile(2, 4096).isEmpty() &&
                                     !rig.runningFile(3, 2048).isEmpty(),
                                 90000);
        QVERIFY(rig.runningFile(2, 0) != event);
        QVERIFY(rig.runningFile(3, 0) != longSegment);
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);

        // The rows of the files gone stay over a restart, named in its log.
        const int rows = rig.rows("final = 1");
        const int missing = rig.rows(QString("filePath IN ('%1', '%2')").arg(event, longSegment));
        QCOMPARE(missing, 2);
        QVERIFY(rig.start());
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
        QVERIFY(rig.rows("final = 1") >= rows);
        QCOMPARE(rig.rows(QString("filePath IN ('%1', '%2')").arg(event, longSegment)), 2);
        QVERIFY(logged("Recording file missing, its row is kept", event));
        QVERIFY(logged("Recording file missing, its row is kept", longSegment));
        const QStringList problems = rig.auditProblems(audit);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void fullArchiveDiskEndsRecordingsTruthfully()
    {
        if (::geteuid() != 0)
            QSKIP("mounting the small archive disk needs root");
        RtspTestServer camera;
        QVERIFY2(camera.start(smallCamera()), qPrintable(camera.errorText()));
        Rig rig;
        QVERIFY(rig.prepare(camera.url(), true, true));
        SmallDisk disk(rig.videoBase(), 16 * 1024 * 1024);
        QVERIFY(disk.ok());
        QVERIFY(rig.start());
        ArchiveAudit audit(rig.videoBase());

        // Recordings run; then the disk fills.
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.rows("type = 2 AND final = 0") == 1 && rig.rows("type = 3 AND final = 0") == 1, 90000);
        const QString event =
            rig.scalar("SELECT filePath FROM archive WHERE type = 2 AND final = 0").toString();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(event).size() > 1024, 60000);
        QVERIFY(disk.fill(0));
        // Every running recording ends with what its file holds.
        QTRY_VERIFY_WITH_TIMEOUT(rig.rows("final = 0") == 0, 120000);
        audit.remember(rig.db());
        QVERIFY(rig.run.mainLogMessages().filter(QRegularExpression("failed|No space")).size() >= 1);

        // Space again: motion records within 10 s (the event the full disk
        // ended does not hold its timers), a new timelapse segment within a
        // minute.
        const int lastEvent = rig.scalar("SELECT COALESCE(MAX(id), 0) FROM archive WHERE type = 2").toInt();
        const qint64 freed = QDateTime::currentMSecsSinceEpoch();
        disk.release();
        QElapsedTimer back;
        back.start();
        const QString newEvent = QString("type = 2 AND id > %1").arg(lastEvent);
        QTRY_VERIFY_WITH_TIMEOUT(rig.rows(newEvent) >= 1, 120000);
        QVERIFY2(back.elapsed() <= 10000,
                 qPrintable(QString("the next event after %1 ms").arg(back.elapsed())));
        const QString resumed = QString("type = 3 AND dtStart >= %1").arg(freed);
        QTRY_VERIFY_WITH_TIMEOUT(rig.rows(resumed) >= 1, 60000);
        QVERIFY(QDateTime::currentMSecsSinceEpoch() - freed <= 60000);
        const QString segment = rig.scalar("SELECT filePath FROM archive WHERE " + resumed).toString();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(segment).size() > 2048, 60000);
        QCOMPARE(rig.run.stop(SIGTERM, 60000), 0);
        const QStringList problems = rig.auditProblems(audit);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

QTEST_GUILESS_MAIN(TestRecordingFaults)
#include "tst_recordingFaults.moc"
