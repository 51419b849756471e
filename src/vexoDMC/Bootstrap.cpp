/*
 * Brings the desktop client up in one fixed sequence: settings and logs, VLC and the QML types,
 * the network thread, the QML screens and last the local media server. The steps share their
 * objects through singletons: an early step creates one, and a later step fetches the same object
 * to publish it to QML or to emit through it. The order therefore carries the dependencies between
 * the steps. An exception in one of them ends the whole process instead of leaving a half-built
 * client.
 */
#include "vexoDMC/Bootstrap.h"

#include "vexoDMC/ClientNetworkQMLProxy.h"
#include "vexoDMC/ClientStatics.h"
#include "vexoDMC/HandleRecievedMessages.h"
#include "vexoDMC/Translator.h"
#include "vexoDMC/VexoClientNetworkSimple.h"
#include "vexoDMC/client/controllers/AppController.h"
#include "vexoDMC/client/controllers/ArchiveController.h"
#include "vexoDMC/client/controllers/ArchiveLocalPlayerController.h"
#include "vexoDMC/client/controllers/ArchivePlayerController.h"
#include "vexoDMC/client/controllers/DeviceController.h"
#include "vexoDMC/client/controllers/DevicePasswordController.h"
#include "vexoDMC/client/controllers/DeviceRecStateController.h"
#include "vexoDMC/client/controllers/DeviceTypeController.h"
#include "vexoDMC/client/controllers/ImageController.h"
#include "vexoDMC/client/controllers/ModuleSystemController.h"
#include "vexoDMC/client/controllers/OnlineAccessSettingsController.h"
#include "vexoDMC/client/controllers/PeersManagerController.h"
#include "vexoDMC/client/controllers/PluginController.h"
#include "vexoDMC/client/controllers/PrivateYoutubeTypeController.h"
#include "vexoDMC/client/controllers/SearchDevicesController.h"
#include "vexoDMC/client/controllers/StorageSettingsController.h"
#include "vexoDMC/client/controllers/TelegramSettingsController.h"
#include "vexoDMC/client/controllers/UserController.h"
#include "vexoDMC/client/controllers/VideoLineListController.h"
#include "vexoDMC/client/controllers/YoutubeApiController.h"
#include "vexoDMC/client/controllers/YoutubeSettingsController.h"
#include "vexoDMC/qmlvlc/QmlVlc.h"
#include "vexoDMC/qmlvlc/QmlVlcConfig.h"
#include "vexoDMC/qmlvlc/VlcPlayer.h"

#include "vexoClientController/controller/AuthControllerBase.h"
#include "vexoClientController/controller/ControllerBase.h"
#include "vexoClientController/controller/DesktopUtils.h"
#include "vexoClientController/controller/EventFilter.h"
#include "vexoClientController/model/OriginalModel.h"
#include "vexoClientController/model/ProxyModel.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/p2p/PeersManager.h"
#include "vexoCore/singleton/SpSingleton.h"

#include "fpp/Logger.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QtQml>
#include <cstdio>
#include <spdlog/spdlog.h>
#include <unistd.h>

// The client's resources live in this static library: name them so that the
// linker keeps them.
static void initClientResources()
{
    // The macro declares an external function where it expands, so it has to stay outside every
    // namespace; inside one the linker would look for a namespaced symbol that does not exist.
    Q_INIT_RESOURCE(vexoDMC);
}

namespace VexoDesktopMediaClient
{
namespace
{
const std::string kMain = "main";

VexoCore::SettingsSimple* settings()
{
    return SpSingleton<VexoCore::SettingsSimple>::instance();
}

void logMain(const QString& text)
{
    VexoCore::Log::info(kMain, text);
}

[[noreturn]] void failStartup(const QString& text)
{
    qCritical().noquote().nospace() << text;
    // _exit flushes nothing, so the loggers are shut down and the C streams flushed by hand;
    // otherwise the lines that explain the failure could be lost in a buffer.
    spdlog::shutdown();
    std::fflush(nullptr);
    // The network thread runs already: end without the destructors.
    ::_exit(1);
}

} // namespace

QString Bootstrap::etcFolder()
{
    return rootFolder() + "/etc";
}
QString Bootstrap::mainLogFolder()
{
    return rootFolder() + "/var/log/vexoDMC/main";
}
QString Bootstrap::serverProgramPath()
{
    // Follows the working directory, not the folder of the client's executable; initServer starts
    // the child in that same directory.
    return QDir::currentPath() + "/corvane";
}

// No exception leaves this method: both handlers end in failStartup, which does not return. A
// caller that gets control back knows that no step threw.
void Bootstrap::init(QQmlApplicationEngine& engine, QGuiApplication& app)
{
    try
    {
        VexoCore::BootstrapBase::init("Bootstrapping VexoDesktopMediaClient ...");
        // Qt's own settings (the file dialogs' last folders) are kept under
        // these names.
        if (QCoreApplication::organizationName().isEmpty())
            QCoreApplication::setOrganizationName(QStringLiteral("corvane"));
        // As with the organization name above, a value set before init is kept.
        if (QCoreApplication::organizationDomain().isEmpty())
            QCoreApplication::setOrganizationDomain(QStringLiteral("corvane"));
        // Must precede the steps that read ":/" and "qrc:/" paths, which are initFonts and
        // initQmlEngine.
        initClientResources();
        initFonts();
        // The filter sees the events of the whole application; initQmlEngine later publishes this
        // same singleton as EVENT_FILTER.
        app.installEventFilter(SpSingleton<ClientBase::EventFilter>::instance(nullptr));
        // The settings come before the network and server steps, since initServer takes its
        // address from them.
        initSetting(etcFolder(), "vexoDesktopMediaClient.conf");
        initSettingsDefaults();
        initMainLog(mainLogFolder());
        // Follows initMainLog because the sink installed here writes into the main log.
        initMediaLog();
        initVLC();
        // QML resolves type names while a file loads, so registration has to be done before
        // initQmlEngine; otherwise "import VEXO 1.0" fails there.
        initQmlTypes();
        SpSingleton<PeersManager>::instance(nullptr);
        initClientNetwork();
        initQmlEngine(engine);
        // Kept last because it can block the calling thread while it waits for a connection, and
        // because its closing signal is meant for screens that are already loaded.
        initServer();
    }
    catch (const std::exception& e)
    {
        failStartup(QString("Failed to Bootstrap::init(). %1").arg(QString::fromUtf8(e.what())));
    }
    catch (...)
    {
        failStartup(
            QString("Undefined exception occurred in %1::VexoDesktopMediaClient::Bootstrap::init line %2")
                .arg(QStringLiteral(__FILE__))
                .arg(__LINE__));
    }
}

void Bootstrap::stopNetwork()
{
    VexoCore::SharedPointerEx<VexoClientNetworkSimple>& network =
        SpSingleton<VexoClientNetworkSimple>::handle();
    // The handle is still null when start-up never got as far as creating the client; then there
    // is nothing to stop.
    if (!network.isNull())
        network->quitAndWait();
}

void Bootstrap::initFonts()
{
    // The faces are registered before setFont names their family, so "Roboto" is found even where
    // the system lacks it. "Medium", for example, gives ":/fonts/Roboto/Roboto-Medium.ttf".
    for (const char* face : {"Regular", "Medium", "Bold"})
        QFontDatabase::addApplicationFont(QString(":/fonts/Roboto/Roboto-%1.ttf").arg(face));
    QGuiApplication::setFont(QFont("Roboto", 12, 50, false));
}

void Bootstrap::initSettingsDefaults()
{
    settings()->initSettingParams({
        {"log/logging", false},
        {"log/logtype", "full"},
        {"server/ip", "127.0.0.1"},
        {"server/port", 59351},
        {"server/user", "admin"},
        {"server/pwd", VexoCore::Utils::getPwdHash("")},
        // No relay server is contacted until one is configured.
        {"p2pServer/ip", "127.0.0.1"},
        {"p2pServer/port", 59360},
        {"p2pServer/user", ""},
        {"p2pServer/pwd", ""},
        {"p2pServer/remoteUser", ""},
        {"p2pServer/key", ""},
        {"p2pServer/udpResolverPort", 50005},
        {"generalSettings/lang", "eng"},
        {"generalSettings/connectionType", "local"},
    });
    settings()->sync();
}

void Bootstrap::initMediaLog()
{
    // The media wrapper's lines, FFmpeg's own among them, go to the main log
    // (its file and console copy, when logging is on) instead of straight to
    // the console: errors and warnings at their level, the rest as debug.
    fpp::Logger::instance().setSink(
        [](fpp::LogLevel level, const std::string& line)
        {
            // The log adds its own time: the wrapper's level and time go.
            const QString text = QString::fromStdString(line.size() > 26 ? line.substr(26) : line);
            // Only a line longer than 26 characters is cut: one of 30 keeps its last 4, one of 26
            // or fewer is passed on whole, which also keeps substr within range.
            if (level == fpp::LogLevel::Error)
                VexoCore::Log::error(kMain, text);
            else if (level == fpp::LogLevel::Warning)
                VexoCore::Log::warn(kMain, text);
            else
                VexoCore::Log::debug(kMain, text);
        });
}

void Bootstrap::initVLC()
{
    logMain("About to init VLC");
    QmlVlc::registerTypes();
    // Set before any QML is loaded, so that a player created by a screen finds these values in
    // place.
    QmlVlc::QmlVlcConfig& config = QmlVlc::QmlVlcConfig::instance();
    config.enableMarqueeFilter(false);
    config.enableAdjustFilter(false);
    config.enableLogoFilter(false);
    config.enableDebug(false);
    // A smaller cache shortens the delay of network streams but leaves less room for jitter.
    config.setNetworkCacheTime(250);
    config.enableHardwareAcceleration(true);
    logMain("VLC inited successfuly");
}

void Bootstrap::initQmlTypes()
{
    logMain("About to init qml types");
    registerQmlTypes();
    logMain("Qml types inited successfuly");
}

// The quoted names are what QML files write after "import VEXO 1.0". Changing one here still
// compiles and only fails when a screen that uses it is loaded. QML creates the instances itself,
// so each class needs a constructor without required arguments.
void Bootstrap::registerQmlTypes()
{
    // The controllers of the screens join this list, in this order, as the
    // screens that use them are added.
    qmlRegisterType<OriginalModel>("VEXO", 1, 0, "OriginalModel");
    qmlRegisterType<ProxyModel>("VEXO", 1, 0, "ProxyModel");
    qmlRegisterType<ClientController::AppController>("VEXO", 1, 0, "AppController");
    qmlRegisterType<ClientController::UserController>("VEXO", 1, 0, "UserController");
    qmlRegisterType<ClientController::ImageController>("VEXO", 1, 0, "ImageController");
    qmlRegisterType<ClientController::PluginController>("VEXO", 1, 0, "PluginController");
    qmlRegisterType<ClientController::DeviceController>("VEXO", 1, 0, "DeviceController");
    qmlRegisterType<ClientController::ArchiveController>("VEXO", 1, 0, "ArchiveController");
    qmlRegisterType<ClientController::AuthControllerBase>("VEXO", 1, 0, "AuthControllerBase");
    qmlRegisterType<ClientController::DeviceTypeController>("VEXO", 1, 0, "DeviceTypeController");
    qmlRegisterType<ClientController::ModuleSystemController>("VEXO", 1, 0, "ModuleSystemController");
    qmlRegisterType<ClientController::ArchivePlayerController>("VEXO", 1, 0, "ArchivePlayerController");
    qmlRegisterType<ClientController::VideoLineListController>("VEXO", 1, 0, "VideoLineListController");
    qmlRegisterType<ClientController::SearchDevicesController>("VEXO", 1, 0, "SearchDevicesController");
    qmlRegisterType<ClientController::DeviceRecStateController>("VEXO", 1, 0, "DeviceRecStateController");
    qmlRegisterType<ClientController::DevicePasswordController>("VEXO", 1, 0, "DevicePasswordController");
    qmlRegisterType<ClientController::YoutubeSettingsController>("VEXO", 1, 0, "YoutubeSettingsController");
    qmlRegisterType<ClientController::StorageSettingsController>("VEXO", 1, 0, "StorageSettingsController");
    qmlRegisterType<ClientController::YoutubeApiController>("VEXO", 1, 0, "YoutubeApiController");
    qmlRegisterType<ClientController::PrivateYoutubeTypeController>("VEXO", 1, 0,
                                                                    "PrivateYoutubeTypeController");
    qmlRegisterType<ClientController::TelegramSettingsController>("VEXO", 1, 0, "TelegramSettingsController");
    qmlRegisterType<ClientController::ArchiveLocalPlayerController>("VEXO", 1, 0,
                                                                    "ArchiveLocalPlayerController");
    qmlRegisterType<ClientController::OnlineAccessSettingsController>("VEXO", 1, 0,
                                                                      "OnlineAccessSettingsController");
    qmlRegisterType<ClientController::PeersManagerController>("VEXO", 1, 0, "PeersManagerController");
    // Only the meta-object is registered, so QML can read the player's enum values through
    // QmlVlcPlayerState; an attempt to create one reports the given message.
    qmlRegisterUncreatableMetaObject(QmlVlc::VlcPlayer::staticMetaObject, "QmlVlc", 0, 1, "QmlVlcPlayerState",
                                     "Error: only enums");
}

void Bootstrap::initClientNetwork()
{
    logMain("About to init VEXO client network");
    // Creates the client, so that the handle taken next refers to an existing object.
    SpSingleton<VexoClientNetworkSimple>::instance();
    VexoCore::SharedPointerEx<VexoClientNetworkSimple>& network =
        SpSingleton<VexoClientNetworkSimple>::handle();
    // Installed before the thread starts, so the first message received already has a router. The
    // network object shares ownership through the pointer.
    network->setHandleReceivedMessages(QSharedPointer<HandleRecievedMessages>(new HandleRecievedMessages()));
    // Has to come before initQmlEngine, where QML starts creating controllers that rely on this
    // client.
    ClientController::ControllerBase::setClientNetwork(network);
    // From here on the client runs in its own thread; setters that are only valid before the start
    // belong above this line.
    network->start(QThread::NormalPriority);
    // This call supplies the network to the proxy; initQmlEngine later fetches the proxy without
    // arguments and so depends on it.
    SpSingleton<ClientNetworkQMLProxy>::instance(network);
    logMain("Vexo Client network inited successfuly");
}

void Bootstrap::initQmlEngine(QQmlApplicationEngine& engine)
{
    logMain("About to init Qml engine");
    QQmlContext* context = engine.rootContext();
    // The context properties are set before the first load, since bindings are evaluated during
    // loading and would find these names undefined. The context does not take ownership of the
    // objects, so they must outlive the screens that use them.
    context->setContextProperty("TR", SpSingleton<Translator>::instance(&engine, nullptr));
    context->setContextProperty("NET", SpSingleton<ClientNetworkQMLProxy>::instance());
    context->setContextProperty("SETTINGS", settings());
    context->setContextProperty("EVENT_FILTER", SpSingleton<ClientBase::EventFilter>::instance());
    // Passed as a string taken now: a later change of the working directory does not reach QML.
    context->setContextProperty("WORK_DIR", QDir::currentPath());
    context->setContextProperty("DESKTOP_UTILS", SpSingleton<ClientBase::DesktopUtils>::instance(nullptr));

    // The load order fixes the positions in rootObjects(): with both files loaded, Login is root 0
    // and Main is root 1, which the connection below relies on.
    engine.load(QUrl("qrc:/qml/main/Login.qml"));
    engine.load(QUrl("qrc:/qml/main/Main.qml"));
    // Files from resources load synchronously, so the list is filled by now. If it is empty, the
    // throw reaches init and ends the process.
    const QList<QObject*> roots = engine.rootObjects();
    if (roots.isEmpty())
        VEXO_THROW(QString("Failed to load Main.qml"));
    // The signals are declared in QML and unknown to the compiler, hence the string form.
    // Connecting signal to signal makes the main window emit its own loginSuccessSignal when the
    // login window does.
    if (roots.size() >= 2)
        QObject::connect(roots.at(0), SIGNAL(loginSuccessSignal()), roots.at(1),
                         SIGNAL(loginSuccessSignal()));
    logMain("Vexo Qml engine inited successfuly");
}

void Bootstrap::initServer()
{
    logMain("About to init server");
    const auto port = static_cast<quint16>(settings()->value("server/port", QVariant()).toUInt());
    const QString ip = settings()->value("server/ip", QVariant()).toString();
    QTcpSocket& probe = serverProbeSocket();
    probe.connectToHost(ip, port);
    // A connection within 200 ms means that a server is already listening, and no second one is
    // started.
    if (!probe.waitForConnected(200))
    {
        // Puts the socket back into the unconnected state; connectToHost refuses to start while an
        // earlier attempt is pending.
        probe.abort();
        // The media server keeps its own log file: its console output would
        // only fill the client's console.
        QProcess server;
        server.setProgram(serverProgramPath());
        server.setWorkingDirectory(QDir::currentPath());
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        // The member form of startDetached uses the program, directory and output files set above.
        // The detached child outlives both this local QProcess and the client.
        server.startDetached();
        logMain("Server inited successfuly");
        probe.connectToHost(ip, port);
        // Returns as soon as the server accepts, after 30 seconds at the latest; the calling
        // thread is blocked meanwhile.
        probe.waitForConnected(30000);
    }
    // Reached both when the server was found running and after starting it, so listeners need not
    // tell the two cases apart.
    emit SpSingleton<ClientBase::DesktopUtils>::instance(nullptr)->localServerIsRunChanged(true);
}
} // namespace VexoDesktopMediaClient
