/*
 * Creates a database in the constructor, drops it in the destructor, and sends both statements
 * through runOn, which opens a short-lived connection for each call. The server's details are read
 * from the environment once and kept, so applyToSettings hands on the same values that were used
 * to create the database.
 */
#include "TestPgDatabase.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

bool TestPgDatabase::available()
{
    return !qEnvironmentVariableIsEmpty("PGHOST");
}

TestPgDatabase::TestPgDatabase()
{
    if (!available())
        return;
    _host = qEnvironmentVariable("PGHOST");
    // An unset, non-numeric or zero PGPORT falls back to 5432.
    _port = qEnvironmentVariableIntValue("PGPORT") > 0 ? qEnvironmentVariableIntValue("PGPORT") : 5432;
    _user = qEnvironmentVariable("PGUSER", "postgres");
    _password = qEnvironmentVariable("PGPASSWORD");
    // The process id and 12 hex digits keep parallel runs apart, and the name needs no quoting in
    // SQL.
    _name = QString("corvane_test_%1_%2")
                .arg(QCoreApplication::applicationPid())
                .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    _created = runOnAdminDb(QString("CREATE DATABASE %1").arg(_name));
}

TestPgDatabase::~TestPgDatabase()
{
    // Without FORCE, a connection still open would make the drop fail.
    if (_created)
        runOnAdminDb(QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(_name));
}

bool TestPgDatabase::runOnAdminDb(const QString& sql)
{
    // Connects to "postgres" because a database cannot be dropped over a connection to itself.
    return runOn("postgres", {sql}, &_error);
}

bool TestPgDatabase::runOn(const QString& database, const QStringList& statements, QString* error) const
{
    // A fresh name each time, since addDatabase replaces a connection of the same name.
    const QString connection = "corvaneTestAdmin_" + QUuid::createUuid().toString();
    bool ok = false;
    {
        // The inner block destroys db and query before removeDatabase, which must not run while
        // either still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
        db.setHostName(_host);
        db.setPort(_port);
        db.setUserName(_user);
        db.setPassword(_password);
        db.setDatabaseName(database);
        if (!db.open())
        {
            *error = db.lastError().text();
        }
        else
        {
            QSqlQuery query(db);
            ok = true;
            for (const QString& sql : statements)
            {
                if (!query.exec(sql))
                {
                    *error = query.lastError().text();
                    ok = false;
                    break;
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

void TestPgDatabase::applyToSettings() const
{
    auto* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
    settings->setValue("db/drvname", "QPSQL");
    settings->setValue("db/host", _host);
    settings->setValue("db/port", _port);
    settings->setValue("db/dbname", _name);
    settings->setValue("db/username", _user);
    settings->setValue("db/userpwd", _password);
}
