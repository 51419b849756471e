/*
 * Brings up the whole server inside the test process: it writes settings into a temporary
 * application folder, picks a database, runs the program's start-up steps in sequence, swaps in
 * the fake services and waits for the TCP listener. The relay choice has to be made before start,
 * which reads it twice, for the settings and for the network step. Sign-in and port queries work
 * on the running server, so they belong after a successful start.
 */
#include "ServerHarness.h"

#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ServerStatics.h"
#include "vexoDMS/ServerStop.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoServerController/controller/ProgramServices.h"
#include "vexoServerController/threads/tcpServer/TcpServerManager.h"

#include <QDir>
#include <QSignalSpy>

ServerHarness::ServerHarness() : m_app(new TestAppFolder), m_log(new LogCapture) {}

ServerHarness::~ServerHarness()
{
    // The stop steps run first, while the fake services, the root folder, the log capture and the
    // application folder are all still there for whatever is shutting down. The folder goes last.
    Corvane::ServerStop::runSteps();
    ServerController::ProgramServices::install({});
    Corvane::Bootstrap::setRootFolder(QString());
    m_log.reset();
    m_app.reset();
}

QString ServerHarness::emptyPwdHash()
{
    return WireTestClient::emptyPwdHash();
}

VexoTcpServerBase* ServerHarness::server() const
{
    return SpSingleton<TcpServerManager>::handle()->spVexoTcpServerBase().data();
}

quint16 ServerHarness::port() const
{
    return server()->serverPort();
}

VexoCore::DBSimple* ServerHarness::db() const
{
    return Corvane::startupDB().data();
}

bool ServerHarness::start(QString* error, const QString& driver)
{
    // Stores the reason if the caller wants one and returns false, so each failing step can leave
    // with a single return.
    auto fail = [error](const QString& why)
    {
        if (error)
            *error = why;
        return false;
    };
    try
    {
        VexoCore::SettingsSimple* settings = m_app->settings();
        settings->setValue("server/isFirstRun", true);
        // Port 0 lets the system choose a free port, which keeps parallel runs from colliding;
        // port() then asks the server for the real one.
        settings->setValue("server/port", 0);
        // The archive folder is there, as an administrator makes it: the
        // server never makes a stored folder itself.
        QDir().mkpath(m_app->root() + "/VideoArchive");
        settings->setValue("generalSettings/videoBasePath", m_app->root() + "/VideoArchive");
        // The suites read the lines of many peers not signed in, all from
        // this one address within a minute: past the default budget they
        // would be left out.
        settings->setValue("log/beforeSignInBytesPerMinutePerAddress", 1LL << 30);
        // 1LL << 30 is 1,073,741,824 bytes, or 1 GiB, a minute. Both limits are raised, as the
        // total would otherwise still cut lines off.
        settings->setValue("log/beforeSignInBytesPerMinute", 1LL << 30);
        if (m_relayPort != 0)
        {
            settings->setValue("p2pServer/ip", "127.0.0.1");
            settings->setValue("p2pServer/port", m_relayPort);
            // Written after the address and port above, so an entry with the same key in the
            // caller's map replaces them.
            for (auto it = m_relaySettings.constBegin(); it != m_relaySettings.constEnd(); ++it)
                settings->setValue(it.key(), it.value());
        }
        if (driver == QLatin1String("QSQLITE"))
            m_app->useSqlite();
        else
        {
            QString why;
            if (!m_backend.useFreshDatabase(driver, *m_app, &why))
                return fail(why);
        }

        using Corvane::Bootstrap;
        Bootstrap::setRootFolder(m_app->root());
        Bootstrap::registerMetaTypes();
        Bootstrap::initSettingsDefaults();
        Bootstrap::initVideoBasePath();
        Bootstrap::initDB();
        Bootstrap::initControllersAndModels();
        Bootstrap::initRestreamer();
        Bootstrap::initGlobalTableConnections();
        if (m_relayPort != 0)
            Bootstrap::initP2PNetwork();
        Bootstrap::initAnalyticsSettings();
        // Installed before the listener starts, so that no request from a client can reach the
        // controllers while the fakes are not yet in place.
        ServerController::ProgramServices::install(m_services);

        TcpServerManager* manager = SpSingleton<TcpServerManager>::instance();
        // Both spies are connected before the server starts, since its thread may signal before
        // initTcpServer returns.
        QSignalSpy ready(manager, &VexoCore::VexoThreadBase::initFinished);
        QSignalSpy failed(manager, &VexoCore::TcpServerManagerBase::listenFailed);
        Bootstrap::initTcpServer();
        if (ready.isEmpty())
            ready.wait(15000);
        // The end of initialisation does not prove that the port was opened, so the listening
        // state is checked as well. This also catches a wait that ran out after 15 s.
        if (!failed.isEmpty() || !manager->spVexoTcpServerBase()->isListening())
            return fail("the TCP server does not listen");
        return true;
    }
    catch (const std::exception& e)
    {
        // A standard exception from any step above becomes an ordinary failure with its text, so
        // the test can report it instead of ending abruptly.
        return fail(QString::fromStdString(e.what()));
    }
}

// Only stores the values, so calling it after start changes nothing in the running server. Port 0
// means no relay, and the settings map is then ignored.
void ServerHarness::useRelayServer(quint16 port, const QVariantMap& settings)
{
    m_relayPort = port;
    m_relaySettings = settings;
}

bool ServerHarness::signIn(WireTestClient& client, const QString& sign, const QString& sid)
{
    return client.signIn(port(), sign, sid);
}
