#pragma once
// Test helper: a throw-away PostgreSQL cluster of the test's own (initdb and
// pg_ctl of PostgreSQL 15, run as the user "postgres" when the test runs as
// root), listening on 127.0.0.1 at a free port with trust authentication, so
// that a test can stop and start its database server without touching the
// shared one. Lives on the test's thread; the destructor stops the cluster
// and removes its folder.
#include "FreePort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantMap>
#include <unistd.h>

class PgCluster
{
public:
    PgCluster() { m_dir.setAutoRemove(true); }
    ~PgCluster()
    {
        if (m_initialised)
            stop();
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    static QString binary(const QString& name) { return "/usr/lib/postgresql/15/bin/" + name; }
    static bool available() { return QFile::exists(binary("initdb")) && QFile::exists(binary("pg_ctl")); }

    // Makes the cluster and starts it; false with errorText() on failure.
    bool create()
    {
        m_port = freeTcpPort();
        const QString data = m_dir.filePath("data");
        if (!QDir().mkpath(data) || !chownToPostgres(m_dir.path()) || !chownToPostgres(data))
            return fail("cannot prepare the cluster folder " + data);
        if (!run(binary("initdb"), {"-D", data, "-A", "trust", "-U", "postgres", "--no-sync"}))
            return false;
        m_initialised = true;
        return start() && createDatabase();
    }

    // Starts the server and waits until it accepts connections.
    bool start()
    {
        return run(
            binary("pg_ctl"),
            {"-D", m_dir.filePath("data"), "-l", m_dir.filePath("server.log"), "-w", "-t", "120", "-o",
             QString("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_port).arg(m_dir.path()),
             "start"});
    }

    // Stops the server ("fast": open connections are ended) and waits for it.
    bool stop()
    {
        return run(binary("pg_ctl"), {"-D", m_dir.filePath("data"), "-m", "fast", "-w", "-t", "120", "stop"});
    }

    quint16 port() const { return m_port; }
    QString databaseName() const { return "corvane"; }
    QString errorText() const { return m_error; }

    // The "db/*" settings of a server that uses the cluster's database.
    QVariantMap serverSettings() const
    {
        return {{"db/drvname", "QPSQL"},       {"db/host", "127.0.0.1"},    {"db/port", m_port},
                {"db/dbname", databaseName()}, {"db/username", "postgres"}, {"db/userpwd", "unused"}};
    }

    // A connection of the test to the cluster's database, named name.
    bool open(const QString& name) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName("127.0.0.1");
        db.setPort(m_port);
        db.setDatabaseName(databaseName());
        db.setUserName("postgres");
        return db.open();
    }

private:
    bool createDatabase()
    {
        const QString name = QUuid::createUuid().toString();
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
            db.setHostName("127.0.0.1");
            db.setPort(m_port);
            db.setDatabaseName("postgres");
            db.setUserName("postgres");
            if (!db.open())
                m_error = db.lastError().text();
            else
            {
                QSqlQuery query(db);
                done = query.exec("CREATE DATABASE " + databaseName());
                if (!done)
                    m_error = query.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return done;
    }

    static bool chownToPostgres(const QString& path)
    {
        if (::geteuid() != 0)
            return true;
        return QProcess::execute("chown", {"postgres:postgres", path}) == 0;
    }

    bool run(const QString& program, const QStringList& args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (::geteuid() == 0)
            process.start("runuser", QStringList{"-u", "postgres", "--", program} + args);
        else
            process.start(program, args);
        if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return fail(program + " " + args.join(' ') + ": " + QString::fromUtf8(process.readAll()));
        return true;
    }

    bool fail(const QString& text)
    {
        m_error = text;
        return false;
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_initialised = false;
    QString m_error;
};
