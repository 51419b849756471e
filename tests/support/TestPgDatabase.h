#pragma once
// A uniquely named PostgreSQL database for one test process, created on the
// server named by PGHOST/PGPORT/PGUSER/PGPASSWORD and dropped (with any
// connections still open to it) in the destructor.
//
//   TestPgDatabase pg;
//   if (!TestPgDatabase::available()) QSKIP("PGHOST is not set");
//   QVERIFY2(pg.isCreated(), qPrintable(pg.errorText()));
//   pg.applyToSettings();  // db/drvname=QPSQL, db/host, db/port, ... for DBSimple::initSpDB
//
// Thread: the thread that made it. Owner: the test (a member or a local).
#include <QString>
#include <QStringList>

class TestPgDatabase
{
public:
    // Creates the database when PGHOST is set; does nothing otherwise.
    TestPgDatabase();
    ~TestPgDatabase();
    TestPgDatabase(const TestPgDatabase&) = delete;
    TestPgDatabase& operator=(const TestPgDatabase&) = delete;

    // True when PGHOST is set: PostgreSQL tests run, otherwise they skip.
    static bool available();

    bool isCreated() const { return _created; }
    QString errorText() const { return _error; }
    QString name() const { return _name; }
    QString host() const { return _host; }
    int port() const { return _port; }
    QString user() const { return _user; }
    QString password() const { return _password; }

    // Writes the "db/*" keys of the settings singleton so that
    // VexoCore::DBSimple::initSpDB opens this database.
    void applyToSettings() const;

    // Runs the statements in order on one database of the server over a
    // connection of its own, stopping at the first that fails; its text (or
    // the connection's) goes to *error.
    bool runOn(const QString& database, const QStringList& statements, QString* error) const;

private:
    bool runOnAdminDb(const QString& sql);

    bool _created = false;
    QString _error;
    QString _name;
    QString _host;
    int _port = 5432;
    QString _user;
    QString _password;
};
