#pragma once
// Runs one test suite against SQLite and PostgreSQL: global data rows
// "sqlite" and "postgres" (column "driver": "QSQLITE" / "QPSQL"), and a fresh,
// empty database for each test function.
//
//   class MyTest : public QObject {
//       TestDbBackend backend;
//   private slots:
//       void initTestCase_data() { TestDbBackend::addDriverRows(); }
//       void someTest() {
//           QFETCH_GLOBAL(QString, driver);
//           TestAppFolder app;
//           CORVANE_USE_FRESH_DB(backend, driver, app);
//           auto db = VexoCore::DBSimple::initSpDB("MASTER", app.dataDir(), false);
//       ...
//
// SQLite: <app.dataDir()>/main.db, new with every TestAppFolder. PostgreSQL:
// one database per test process (TestPgDatabase), emptied before each use.
// The macro skips the test only when PGHOST is unset; a PostgreSQL server
// that is configured but fails is a test failure.
// Thread: the test's main thread. Owner: the test object (a member, so the
// database is dropped before the application object goes).
#include "TestAppFolder.h"
#include "TestPgDatabase.h"

#include <memory>

class TestDbBackend
{
public:
    static void addDriverRows();

    // Points the settings at an empty database of that driver. False (with
    // the reason) when PostgreSQL is not configured or cannot be reached.
    bool useFreshDatabase(const QString& driver, const TestAppFolder& app, QString* reason);

    // The process's PostgreSQL database (created on first use).
    TestPgDatabase& postgres();

private:
    std::unique_ptr<TestPgDatabase> _pg;
};

#define CORVANE_USE_FRESH_DB(backend, driver, app)                                                           \
    do                                                                                                       \
    {                                                                                                        \
        if ((driver) == QLatin1String("QPSQL") && !TestPgDatabase::available())                              \
            QSKIP("PGHOST is not set: PostgreSQL tests skipped");                                            \
        QString corvaneWhy;                                                                                  \
        QVERIFY2((backend).useFreshDatabase((driver), (app), &corvaneWhy), qPrintable(corvaneWhy));          \
    } while (false)
