#pragma once
// Test harness of the media server's request road: what start-up brings up
// for these layers, on a temporary application folder: settings, the "main"
// log (in memory, see LogCapture), the "MASTER" database (SQLite, or a fresh
// PostgreSQL database when asked), controller and model registries, table
// check with system rows, the global connection table, the peers manager and
// the TCP server on a free port (listening on Any; tests connect through
// 127.0.0.1). Create, start and destroy on the test's main thread.
#include "LogCapture.h"
#include "TestAppFolder.h"
#include "TestDbBackend.h"
#include "WireTestClient.h"

#include "vexoCore/db/DBSimple.h"
#include "vexoServerController/threads/tcpServer/TcpServer.h"
#include "vexoServerController/threads/tcpServer/TcpServerManager.h"
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnection.h"

#include <memory>

class ServerHarness
{
public:
    ServerHarness();
    ~ServerHarness();

    // Brings everything up; false with the reason when a step fails (or
    // PostgreSQL is asked for but not configured).
    bool start(QString* error = nullptr, const QString& driver = QStringLiteral("QSQLITE"));

    quint16 port() const { return server->serverPort(); }
    TestAppFolder& app() { return *m_app; }
    LogCapture& log() { return *m_log; }
    VexoCore::DBSimple* db() const { return m_db.data(); }

    // The hash of the seeded users' empty password.
    static QString emptyPwdHash();
    // Connects and signs in; true when "auth_saAuth" with RES true came back.
    bool signIn(WireTestClient& client, const QString& sign = QStringLiteral("admin"),
                const QString& sid = emptyPwdHash());

    VexoCore::SharedPointerEx<TcpServer> server{new TcpServer};
    VexoCore::SharedPointerEx<TcpServerManager> manager{new TcpServerManager};
    VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> table;

private:
    std::unique_ptr<TestAppFolder> m_app;
    std::unique_ptr<LogCapture> m_log;
    TestDbBackend m_backend;
    VexoCore::SharedPointerEx<VexoCore::DBSimple> m_db;
    bool m_started = false;
};
