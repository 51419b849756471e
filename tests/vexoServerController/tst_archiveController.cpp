// The archive controller's removal of the recordings that never ended, as
// start-up runs it: every unfinished row goes; its file goes only when it
// lies inside the video base folder, whatever "..", links or missing files
// the row's path holds; finished rows and the placeholder row stay.
#include "ServerHarness.h"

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

    void addRow(const QString& filePath, bool final, int type = 2)
    {
        harness->db()->execUpdate(
            "INSERT INTO archive (rstIDDevice, rstIdOwner, type, filePath, final) "
            "VALUES ((SELECT MIN(id) FROM device WHERE id > 1), 2, :type, :path, :final)",
            {{":type", type}, {":path", filePath}, {":final", final}});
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
};

QTEST_GUILESS_MAIN(TestArchiveController)
#include "tst_archiveController.moc"
