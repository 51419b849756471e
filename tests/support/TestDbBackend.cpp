/*
 * Gives a test an empty database by driver name: SQLite through the settings alone, PostgreSQL
 * through one database made on first use and emptied each time.
 */
#include "TestDbBackend.h"

#include <QtTest>

void TestDbBackend::addDriverRows()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QString("QSQLITE");
    QTest::newRow("postgres") << QString("QPSQL");
}

TestPgDatabase& TestDbBackend::postgres()
{
    if (!_pg)
        _pg = std::make_unique<TestPgDatabase>();
    return *_pg;
}

bool TestDbBackend::useFreshDatabase(const QString& driver, const TestAppFolder& app, QString* reason)
{
    // Any name other than QSQLITE takes the PostgreSQL path below.
    if (driver == "QSQLITE")
    {
        app.useSqlite();
        return true;
    }
    if (!TestPgDatabase::available())
    {
        *reason = "PGHOST is not set: PostgreSQL tests skipped";
        return false;
    }
    TestPgDatabase& pg = postgres();
    if (!pg.isCreated())
    {
        *reason = "Cannot create the PostgreSQL test database: " + pg.errorText();
        return false;
    }
    // CASCADE takes the tables of earlier tests along with the schema; the settings change only
    // once both statements have worked.
    if (!pg.runOn(pg.name(), {"DROP SCHEMA public CASCADE", "CREATE SCHEMA public"}, reason))
        return false;
    pg.applyToSettings();
    return true;
}
