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

#include "vexoServerController/controller/ArchiveController.h"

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
};

QTEST_GUILESS_MAIN(TestArchiveController)
#include "tst_archiveController.moc"
