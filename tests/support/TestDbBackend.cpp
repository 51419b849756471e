#include "TestDbBackend.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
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
    const QString connection = "corvaneTestReset_" + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
        db.setHostName(pg.host());
        db.setPort(pg.port());
        db.setUserName(pg.user());
        db.setPassword(pg.password());
        db.setDatabaseName(pg.name());
        if (db.open())
        {
            QSqlQuery query(db);
            ok = query.exec("DROP SCHEMA public CASCADE") && query.exec("CREATE SCHEMA public");
            if (!ok)
                *reason = query.lastError().text();
        }
        else
        {
            *reason = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (ok)
        pg.applyToSettings();
    return ok;
}
