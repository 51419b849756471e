// The archive controller's clean-up of the recordings that never ended, as
// start-up runs it: a file that holds video finishes its row (from its last
// packet; a file without its index is rewritten with one), any other takes
// its row with it, logged with the reason; a file goes only when it lies
// inside the video base folder, whatever "..", links or missing files the
// row's path holds; finished rows and the placeholder row stay.
#include "ArchiveAudit.h"
#include "ServerHarness.h"
#include "TestMedia.h"
#include "ToldFailure.h"

#include "vexoRestreamer/producers/RecordingTag.h"
#include "vexoServerController/controller/ArchiveController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#ifndef CORVANE_ARCHIVE_CONTROLLER_DRIVER
#define CORVANE_ARCHIVE_CONTROLLER_DRIVER "QSQLITE"
#endif

namespace
{
bool writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("flv") == 3;
}
} // namespace

class TestArchiveController : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;

    void addRow(const QString& filePath, bool final, int type = 2, qint64 dtStart = 0)
    {
        harness->db()->execUpdate(
            "INSERT INTO archive (rstIDDevice, rstIdOwner, type, filePath, final, dtStart) "
            "VALUES ((SELECT MIN(id) FROM device WHERE id > 1), 2, :type, :path, :final, :start)",
            {{":type", type}, {":path", filePath}, {":final", final}, {":start", dtStart}});
    }

    QStringList rows()
    {
        QSqlQuery q = harness->db()->execSelect("SELECT id, filePath, final FROM archive ORDER BY id", {});
        QStringList found;
        while (q.next())
            found << (q.value(0).toInt() == 1
                          ? QString("placeholder")
                          : q.value(1).toString() + (q.value(2).toBool() ? ":final" : ":open"));
        return found;
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_ARCHIVE_CONTROLLER_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run is skipped");
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
    }
    void cleanupTestCase() { harness.reset(); }

    void unfinishedRowsGoTheirFilesOnlyInsideTheBaseFolder()
    {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString base = harness->app().root() + "/VideoArchive";
        const QString finished = base + "/events/2026_12_12/{done}.flv";
        const QString open = base + "/events/2026_12_12/{open}.flv";
        const QString openSegment = base + "/tmlpsLong/2026_12_12/{segment}.flv";
        const QString missing = base + "/events/2026_12_12/{gone}.flv";
        const QString foreign = outside.filePath("foreign.flv");
        const QString climbing = base + "/events/../../climbing.flv";
        // A link inside the archive to a folder outside it: the file behind
        // it lies outside.
        const QString linkedFolder = outside.filePath("linked");
        QVERIFY(QDir().mkpath(linkedFolder));
        QVERIFY(QFile::link(linkedFolder, base + "/events/link"));
        const QString throughLink = base + "/events/link/kept.flv";
        for (const QString& file : {finished, open, openSegment, foreign, climbing, throughLink})
            QVERIFY2(writeFile(file), qPrintable(file));

        addRow(finished, true);
        addRow(open, false);
        addRow(openSegment, false, 3);
        addRow(missing, false);
        addRow(foreign, false);
        addRow(climbing, false);
        addRow(throughLink, false);

        ServerController::ArchiveController(harness->db()).removeNotFinalRecords(base);

        QCOMPARE(rows(), (QStringList{"placeholder", finished + ":final"}));
        QVERIFY(QFile::exists(finished));
        QVERIFY(!QFile::exists(open));
        QVERIFY(!QFile::exists(openSegment));
        for (const QString& kept : {foreign, climbing, throughLink})
        {
            QVERIFY2(QFile::exists(kept), qPrintable(kept));
            QVERIFY2(harness->log().contains(kept), qPrintable(kept));
        }

        // With nothing unfinished it removes nothing.
        ServerController::ArchiveController(harness->db()).removeNotFinalRecords(base);
        QCOMPARE(rows(), (QStringList{"placeholder", finished + ":final"}));
        QVERIFY(QFile::exists(finished));
    }

    // Files as a killed server leaves them: complete, cut without its
    // trailer (its header states no length), a timelapse, empty, a header
    // without a packet, noise, missing.
    void unfinishedRowsFinishFromTheirFiles()
    {
        harness->db()->execUpdate("DELETE FROM archive WHERE id > 1", {});
        const QString base = harness->app().root() + "/VideoArchive";
        QDir(base).removeRecursively(); // the files of the case before
        const QString day = base + "/events/2026_12_13/";
        QVERIFY(QDir().mkpath(day));
        QVERIFY(QDir().mkpath(base + "/tmlpsLong/2026_12_13"));
        using PipelineTest::TestMedia;
        QString error;
        const QString complete = day + "{complete}.flv";
        QVERIFY2(TestMedia::h264Clip(complete, 320, 240, 25, 6, true, &error), qPrintable(error));
        // A header that states no length, cut inside its last packets.
        const QString cut = day + "{cut}.flv";
        QVERIFY2(TestMedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "12", "-c:v",
                                    "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
                                    "-flvflags", "no_duration_filesize", cut},
                                   &error),
                 qPrintable(error));
        QVERIFY(QFile::resize(cut, QFileInfo(cut).size() * 2 / 3 + 7));
        const QString segment = base + "/tmlpsLong/2026_12_13/{segment}.flv";
        QVERIFY2(TestMedia::h264Clip(segment, 320, 240, 25, 4, false, &error), qPrintable(error));
        const QString empty = day + "{empty}.flv";
        const QString headerOnly = day + "{header}.flv";
        const QString parametersOnly = day + "{parameters}.flv";
        const QString noise = day + "{noise}.flv";
        const QString missing = day + "{missing}.flv";
        QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
        {
            QFile header(headerOnly);
            QVERIFY(header.open(QIODevice::WriteOnly));
            // "FLV", version 1, video present, header size 9, first tag size 0.
            header.write(QByteArray::fromHex("464c5601010000000900000000"));
            QFile file(noise);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray bytes(8192, 0);
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>((i * 7919) % 251);
            file.write(bytes);
        }
        const QByteArray completeBytes = [&]
        {
            QFile f(complete);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const qint64 start = 1765600000000;
        for (const QString& file : {complete, cut, empty, headerOnly, noise, missing})
            addRow(file, false, 2, start);
        addRow(segment, false, 3, start);
        ArchiveAudit audit(base);
        audit.remember(harness->db()->sqlDb());
        harness->log().clear();

        ServerController::ArchiveController(harness->db()).removeNotFinalRecords(base);

        struct Case
        {
            QString file;
            bool kept;
            // Kept rows: what the file plays (a timelapse: 30 times that).
            qint64 minMs;
            qint64 maxMs;
            QString logged;
        };
        const QList<Case> cases{
            {complete, true, 5900, 6100, "Unfinished recording finished from its file: '" + complete},
            // What was written before the cut, a part of the 12 s.
            {cut, true, 3000, 11000, "Unfinished recording repaired: '" + cut},
            {segment, true, 3900 * 30, 4100 * 30, "Unfinished recording finished from its file: '" + segment},
            {empty, false, 0, 0, QString("removed with its row: '%1' (file empty)").arg(empty)},
            {headerOnly, false, 0, 0, QString("removed with its row: '%1'").arg(headerOnly)},
            {noise, false, 0, 0, QString("removed with its row: '%1' (file unreadable").arg(noise)},
            {missing, false, 0, 0, QString("removed with its row: '%1' (file missing)").arg(missing)},
        };
        for (const Case& c : cases)
        {
            QSqlQuery q = harness->db()->execSelect(
                "SELECT final, duration, dtEnd FROM archive WHERE filePath = :f", {{":f", c.file}});
            const bool found = q.next();
            QVERIFY2(found == c.kept, qPrintable(c.file));
            VERIFY_TOLD(harness->log().contains(c.logged),
                        c.logged + "\n" + harness->log().lines().join("\n"));
            if (!c.kept)
            {
                QVERIFY2(!QFile::exists(c.file), qPrintable(c.file));
                continue;
            }
            QVERIFY(q.value(0).toBool());
            const qint64 duration = q.value(1).toLongLong();
            QCOMPARE(q.value(2).toLongLong(), start + duration);
            QVERIFY2(duration >= c.minMs && duration <= c.maxMs,
                     qPrintable(QString("%1: %2 ms").arg(c.file).arg(duration)));
        }
        // A complete file is left as it is.
        QFile completeFile(complete);
        QVERIFY(completeFile.open(QIODevice::ReadOnly));
        QVERIFY(completeFile.readAll() == completeBytes);
        const QStringList problems = audit.problems(harness->db()->sqlDb(), harness->log().lines());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // Files no row names, as a start finds them after the rows were lost:
    // one the server wrote (its header names the digest of a source key a
    // device holds) gets its rows from itself, final, for the devices that
    // record that kind (an event: those that detect motion; a timelapse:
    // the enabled ones), its duration what it plays, ending when it was last
    // written; one without video is removed, also one named as a recording
    // that ends inside its header; any other stays without rows.
    void filesWithoutRowsGetRowsFromThemselves()
    {
        harness->db()->execUpdate("DELETE FROM archive WHERE id > 1", {});
        const QString base = harness->app().root() + "/VideoArchive";
        QDir(base).removeRecursively();
        const QString day = base + "/events/2026_12_14/";
        QVERIFY(QDir().mkpath(day));
        QVERIFY(QDir().mkpath(base + "/tmlps/2026_12_14"));
        QList<qlonglong> devices;
        {
            QSqlQuery q = harness->db()->execSelect("SELECT id FROM device WHERE id > 1 ORDER BY id", {});
            while (q.next())
                devices << q.value(0).toLongLong();
        }
        QVERIFY(devices.size() >= 2);
        // Both hold the source's key; only the first detects motion.
        const QString key = "{5a1e7c2e-0000-4000-8000-000000000001}";
        for (int i = 0; i < devices.size(); ++i)
            harness->db()->execUpdate("UPDATE device SET ctxProducerKey = :k, enabled = :on, isDetectMotion "
                                      "= :motion WHERE id = :id",
                                      {{":k", i < 2 ? QVariant(key) : QVariant(QString())},
                                       {":on", i < 2},
                                       {":motion", i == 0},
                                       {":id", devices[i]}});
        const QString tag = QString::fromStdString(VexoStreamer::RecordingTag::of(key));
        const QString otherTag = QString::fromStdString(VexoStreamer::RecordingTag::of("{another}"));

        using PipelineTest::TestMedia;
        QString error;
        const auto clip =
            [&](const QString& path, double seconds, const QString& value, bool withLength = true)
        {
            QStringList args{"-f",       "lavfi",
                             "-i",       "testsrc2=size=320x240:rate=25",
                             "-t",       QString::number(seconds),
                             "-c:v",     "libx264",
                             "-preset",  "ultrafast",
                             "-g",       "25",
                             "-pix_fmt", "yuv420p"};
            if (!value.isEmpty())
                args << "-metadata" << QString("%1=%2").arg(VexoStreamer::RecordingTag::Name, value);
            if (!withLength)
                args << "-flvflags"
                     << "no_duration_filesize";
            args << path;
            return TestMedia::ffmpeg(args, &error);
        };
        const QString event = day + "{event}.flv";
        const QString cut = day + "{cut}.flv";
        const QString segment = base + "/tmlps/2026_12_14/{segment}.flv";
        const QString untagged = day + "{untagged}.flv";
        const QString foreign = day + "{foreign}.flv";
        const QString headerOnly = day + "{header}.flv";
        const QString parametersOnly = day + "{parameters}.flv";
        const QString noise = day + "{noise}.flv";
        QVERIFY2(clip(event, 6, tag), qPrintable(error));
        // Killed while it was written: no length stated, cut in its packets.
        QVERIFY2(clip(cut, 12, tag, false), qPrintable(error));
        QVERIFY(QFile::resize(cut, QFileInfo(cut).size() * 2 / 3 + 7));
        QVERIFY2(clip(segment, 4, tag), qPrintable(error));
        QVERIFY2(clip(untagged, 2, QString()), qPrintable(error));
        QVERIFY2(clip(foreign, 2, otherTag), qPrintable(error));
        // Killed before its first picture: the header and its tag only, and
        // those with the video's parameters (its first video tag) too.
        const auto cutAfterTags = [](const QString& path, int tags)
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite))
                return false;
            const QByteArray bytes = file.readAll();
            qint64 at = 13;
            for (int i = 0; i < tags; ++i)
            {
                if (at + 11 > bytes.size())
                    return false;
                const qint64 dataSize = (quint8(bytes.at(at + 1)) << 16) | (quint8(bytes.at(at + 2)) << 8) |
                                        quint8(bytes.at(at + 3));
                at += 11 + dataSize + 4;
            }
            return quint8(bytes.at(13)) == 18 && file.resize(at); // the script tag comes first
        };
        QVERIFY2(clip(headerOnly, 1, tag), qPrintable(error));
        QVERIFY(cutAfterTags(headerOnly, 1));
        QVERIFY2(clip(parametersOnly, 1, tag), qPrintable(error));
        QVERIFY(cutAfterTags(parametersOnly, 2));
        {
            QFile file(noise);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray bytes(8192, 0);
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>((i * 7919) % 251);
            file.write(bytes);
        }
        // Killed between making the file and writing its header out: empty,
        // the header's first bytes, or cut in its first tag. Named as a
        // recording is (its id) it is one of ours; an empty file named
        // otherwise is not known.
        const QString empty = day + "{5a1e7c2e-0000-4000-8000-0000000000e0}.flv";
        const QString headerStart = base + "/tmlps/2026_12_14/{5a1e7c2e-0000-4000-8000-0000000000e1}.flv";
        const QString firstTagCut = day + "{5a1e7c2e-0000-4000-8000-0000000000e2}.flv";
        const QString emptyOther = day + "{empty}.flv";
        {
            QFile whole(event);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            const QByteArray header = whole.read(40);
            QVERIFY(header.size() == 40 && header.startsWith("FLV"));
            for (const auto& [path, bytes] : {std::make_pair(empty, 0), std::make_pair(headerStart, 13),
                                              std::make_pair(firstTagCut, 40), std::make_pair(emptyOther, 0)})
            {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(header.left(bytes)) == bytes);
            }
        }
        // The files' last writes, a minute apart from now.
        QMap<QString, qint64> written;
        for (const QString& file : {event, cut, segment, untagged, foreign, headerOnly, parametersOnly, noise,
                                    empty, headerStart, firstTagCut, emptyOther})
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(1765700000000 + written.size() * 60000);
            QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
            written[file] = when.toMSecsSinceEpoch();
        }
        ArchiveAudit audit(base);

        using Rows = ServerController::ArchiveController::FileRows;
        struct Case
        {
            QString file;
            int type;
            Rows done;
            QList<qlonglong> devices;
            qint64 minMs;
            qint64 maxMs;
        };
        const QList<Case> cases{
            {event, 2, Rows::Made, {devices[0]}, 5900, 6100},
            {cut, 2, Rows::Made, {devices[0]}, 3000, 11000},
            {segment, 1, Rows::Made, {devices[0], devices[1]}, 3900 * 30, 4100 * 30},
            {untagged, 2, Rows::NotKnown, {}, 0, 0},
            {foreign, 2, Rows::NotKnown, {}, 0, 0},
            {headerOnly, 2, Rows::RemovedWithoutVideo, {}, 0, 0},
            {parametersOnly, 1, Rows::RemovedWithoutVideo, {}, 0, 0},
            {noise, 2, Rows::NotKnown, {}, 0, 0},
            {empty, 2, Rows::RemovedWithoutVideo, {}, 0, 0},
            {headerStart, 1, Rows::RemovedWithoutVideo, {}, 0, 0},
            {firstTagCut, 2, Rows::RemovedWithoutVideo, {}, 0, 0},
            {emptyOther, 2, Rows::NotKnown, {}, 0, 0},
        };
        for (const Case& c : cases)
        {
            QString said;
            const Rows done =
                ServerController::ArchiveController(harness->db()).rowsFromFile(c.file, c.type, &said);
            QVERIFY2(done == c.done, qPrintable(c.file + ": " + said));
            QVERIFY2(!said.isEmpty(), qPrintable(c.file));
            QVERIFY2(QFile::exists(c.file) == (c.done != Rows::RemovedWithoutVideo), qPrintable(c.file));
            QSqlQuery q = harness->db()->execSelect(
                "SELECT rstIDDevice, type, final, dtStart, dtEnd, duration, archiveUuid FROM archive WHERE "
                "filePath = :f ORDER BY rstIDDevice",
                {{":f", c.file}});
            QList<qlonglong> found;
            while (q.next())
            {
                found << q.value(0).toLongLong();
                QCOMPARE(q.value(1).toInt(), c.type);
                QVERIFY(q.value(2).toBool());
                const qint64 duration = q.value(5).toLongLong();
                QVERIFY2(duration >= c.minMs && duration <= c.maxMs,
                         qPrintable(QString("%1: %2 ms").arg(c.file).arg(duration)));
                QCOMPARE(q.value(4).toLongLong(), written[c.file]);
                QCOMPARE(q.value(3).toLongLong(), written[c.file] - duration);
                QCOMPARE(q.value(6).toString(), QFileInfo(c.file).completeBaseName());
            }
            QCOMPARE(found, c.devices);
        }
        // The rows made are true to their files; the files left without rows
        // are the ones that are not known.
        const QStringList problems = audit.problems(harness->db()->sqlDb(), QStringList());
        QVERIFY2(problems.size() == 4 && problems.filter("untagged").size() == 1 &&
                     problems.filter("foreign").size() == 1 && problems.filter("noise").size() == 1 &&
                     problems.filter("{empty}").size() == 1,
                 qPrintable(problems.join("\n")));
        // A database that refuses a row (the second of a timelapse's two):
        // none is written, the file stays (the next start tries again).
        if (harness->db()->sqlDb().driverName() == QLatin1String("QSQLITE"))
        {
            const QString again = day + "{again}.flv";
            QVERIFY2(clip(again, 2, tag), qPrintable(error));
            harness->db()->execUpdate(
                "CREATE TRIGGER refuseRows BEFORE INSERT ON archive WHEN NEW.filePath = '" + again +
                    "' AND NEW.rstIDDevice = " + QString::number(devices[0]) +
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                {});
            QString said;
            QVERIFY_EXCEPTION_THROWN(
                ServerController::ArchiveController(harness->db()).rowsFromFile(again, 1, &said),
                std::exception);
            harness->db()->execUpdate("DROP TRIGGER refuseRows", {});
            QSqlQuery q = harness->db()->execSelect("SELECT COUNT(*) FROM archive WHERE filePath = :f",
                                                    {{":f", again}});
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            QVERIFY(QFile::exists(again));
        }
        harness->db()->execUpdate("UPDATE device SET ctxProducerKey = NULL WHERE id > 1", {});
    }
};

QTEST_GUILESS_MAIN(TestArchiveController)
#include "tst_archiveController.moc"
