#pragma once
// Test harness of the media server's request road: what start-up brings up
// for these layers, brought up by start-up's own routines (Corvane::Bootstrap)
// on a temporary installation folder: settings with their defaults, the
// "MASTER" database (SQLite, or a fresh PostgreSQL database when asked),
// controller and model registries, table check with system rows, the
// pipeline and consumer managers, the global connection table, the peers
// manager and the TCP server on a free port (listening on Any; tests connect
// through 127.0.0.1); with useRelayServer also the relay link to a relay
// server on 127.0.0.1. The "main" log is in memory (see LogCapture) and the
// program services are a fake that records its calls. The destructor runs the
// program's orderly stop steps. Create, start and destroy on the test's main
// thread.
#include "FakeProgramServices.h"
#include "LogCapture.h"
#include "TestAppFolder.h"
#include "TestDbBackend.h"
#include "WireTestClient.h"

#include "vexoCore/db/DBSimple.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

#include <QVariantMap>
#include <memory>

class ServerHarness
{
public:
    ServerHarness();
    ~ServerHarness();

    // Brings everything up; false with the reason when a step fails (or
    // PostgreSQL is asked for but not configured).
    bool start(QString* error = nullptr, const QString& driver = QStringLiteral("QSQLITE"));
    // Before start: start-up also brings up the relay link, to a relay server
    // at 127.0.0.1:port, with these settings written first (e.g. stored
    // relay credentials and key).
    void useRelayServer(quint16 port, const QVariantMap& settings = {});

    quint16 port() const;
    // The listening server, as start-up made it.
    VexoTcpServerBase* server() const;
    TestAppFolder& app() { return *m_app; }
    LogCapture& log() { return *m_log; }
    VexoCore::DBSimple* db() const;
    FakeProgramServices& services() { return *m_services; }

    // The hash of the seeded users' empty password.
    static QString emptyPwdHash();
    // Connects and signs in; true when "auth_saAuth" with RES true came back.
    bool signIn(WireTestClient& client, const QString& sign = QStringLiteral("admin"),
                const QString& sid = emptyPwdHash());

private:
    std::unique_ptr<TestAppFolder> m_app;
    std::unique_ptr<LogCapture> m_log;
    TestDbBackend m_backend;
    quint16 m_relayPort = 0;
    QVariantMap m_relaySettings;
    VexoCore::SharedPointerEx<FakeProgramServices> m_services{new FakeProgramServices};
};
