#include "Bootstrap.h"

#include "ArchiveCleanup.h"
#include "ArchiveFilesCheck.h"
#include "ArchiveFolderIdentity.h"
#include "ArchiveFolderReturn.h"
#include "ContextProducerSignalHandler.h"
#include "DatabaseFileCheck.h"
#include "PeerRelease.h"
#include "RowWriteJournal.h"
#include "ServerServices.h"
#include "ServerStatics.h"
#include "ServerStop.h"
#include "SystemTrayIcon.h"
#include "UnixSignalWatcher.h"
#include "clientp2p/network/AuthController.h"
#include "clientp2p/network/HandleRecievedMessagesP2P.h"
#include "clientp2p/network/RelayClientAdapter.h"
#include "clientp2p/network/RelayCredentials.h"
#include "clientp2p/network/VexoClientNetworkP2P.h"
#include "vexoDMS/jobs/JobThreads.h"
#include "vexoDMS/server/threads/TelegramUploadHandler.h"
#include "vexoDMS/server/threads/YoutubeUploadHandler.h"
#include "vexoDMS/server/threads/onfivSearchEngine/OnvifSearchManager.h"

#include "fpp/Logger.h"
#include "vexoCore/ErrorText.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/PrivateFiles.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/p2p/PeersManager.h"
#include "vexoCore/serverNetwork/ServerLimits.h"
#include "vexoCore/serverNetwork/SignInDelays.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/ModelTableCreator.h"
#include "vexoModel/model/UserGroupModel.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"
#include "vexoServerController/controller/AppController.h"
#include "vexoServerController/controller/ArchiveController.h"
#include "vexoServerController/controller/ArchiveFolders.h"
#include "vexoServerController/controller/DeviceController.h"
#include "vexoServerController/controller/DeviceRecStateController.h"
#include "vexoServerController/controller/DeviceSearchController.h"
#include "vexoServerController/controller/ImageController.h"
#include "vexoServerController/controller/MediaServerControllers.h"
#include "vexoServerController/controller/PluginController.h"
#include "vexoServerController/controller/ProgramServices.h"
#include "vexoServerController/controller/RegisterControllerAndModel.h"
#include "vexoServerController/controller/StorageSettingsController.h"
#include "vexoServerController/controller/TelegramSettingsController.h"
#include "vexoServerController/controller/YoutubeSettingsController.h"
#include "vexoServerController/controller/baseControllers/SignInPlaceWrites.h"
#include "vexoServerController/controller/baseControllers/SignInPlaces.h"
#include "vexoServerController/controller/baseControllers/UserGroupController.h"
#include "vexoServerController/threads/tcpServer/TcpServer.h"
#include "vexoServerController/threads/tcpServer/TcpServerManager.h"
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostInfo>
#include <QPair>
#include <QPointer>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>
#include <QtGlobal>
#include <memory>
#include <spdlog/spdlog.h>
#include <stdexcept>

extern "C"
{
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace Corvane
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

// The stored archive folder and the default one that stands in for it when
// the stored one was unusable at start (else both empty), and the rows of
// recordings that never ended whose files lie in the stored folder (they
// are finished once it is back). Written on the main thread before any
// worker starts.
struct ArchiveFolderAtStart
{
    QString stored;
    QString standIn;
    QList<qlonglong> waitingRows;
};

ArchiveFolderAtStart& archiveFolderAtStart()
{
    static ArchiveFolderAtStart state;
    return state;
}

// The default archive folder: beside the program's folder.
QString defaultArchiveFolder()
{
    return QDir::cleanPath(QDir::currentPath() + "/../VideoArchive");
}

// Looks for the stored folder's return while the default one stands in.
std::unique_ptr<ArchiveFolderReturn>& archiveFolderReturn()
{
    static std::unique_ptr<ArchiveFolderReturn> watcher;
    return watcher;
}

// While it lives, a stop signal ends the process at once: for the database
// wait of start-up, which no event ends.
class ImmediateStopSignals
{
public:
    ImmediateStopSignals() { UnixSignalWatcher::setImmediate(true); }
    ~ImmediateStopSignals() { UnixSignalWatcher::setImmediate(false); }
    ImmediateStopSignals(const ImmediateStopSignals&) = delete;
    ImmediateStopSignals& operator=(const ImmediateStopSignals&) = delete;
};

} // namespace

QString Bootstrap::etcFolder()
{
    return rootFolder() + "/etc";
}
QString Bootstrap::varFolder()
{
    return rootFolder() + "/var";
}
QString Bootstrap::dbFolder()
{
    return rootFolder() + "/var/lib/vexoDMS";
}
QString Bootstrap::mainLogFolder()
{
    return rootFolder() + "/var/log/vexoDMS/main";
}

void Bootstrap::failStartup(const QString& text)
{
    qCritical().noquote().nospace() << text;
    try
    {
        if (!spdlog::get(kMain) && !SpSingleton<VexoCore::SettingsSimple>::handle().isNull())
            initMainLog(mainLogFolder());
        if (auto logger = spdlog::get(kMain))
        {
            logger->critical("{}", VexoCore::ErrorText::relativeSourcePaths(text).toStdString());
            logger->flush();
        }
    }
    catch (const std::exception& e)
    {
        qCritical().noquote().nospace() << "The start-up failure could not be logged: " << e.what();
    }
    spdlog::shutdown();
    ServerStop::quitEventLoop(1);
}

void Bootstrap::init()
{
    try
    {
        VexoCore::BootstrapBase::init("Bootstrapping Corvane ...");
        registerMetaTypes();
        initSetting(etcFolder(), "corvane.conf");
        initSettingsDefaults();
        initVideoBasePath();
        initPrivateFolders();
        initMainLog(mainLogFolder());
        checkServerRun();
        initDB();
        initControllersAndModels();
        initFFmpeg();
        initRestreamer();
        initArchiveFolderReturn();
        initLongTimelapseState();
        initYoutube();
        initTelegram();
        initOnvif();
        initGlobalTableConnections();
        initP2PNetwork();
        initProgramServices();
        initTcpServer();
        initTrayIcon();
        initRecordingsStop();
        initAnalyticsSettings();
        initOldFileDelete();
        finishFirstRun();
    }
    catch (const std::exception& e)
    {
        failStartup(QString("Failed to Bootstrap::init(). %1").arg(QString::fromUtf8(e.what())));
    }
    catch (...)
    {
        failStartup(QString("Undefined exception occurred in %1::Corvane::Bootstrap::init line %2")
                        .arg(QStringLiteral(__FILE__))
                        .arg(__LINE__));
    }
}

void Bootstrap::registerMetaTypes()
{
    // Payloads that travel between pipeline threads through queued signals,
    // and the known persons that go to the face recognisers.
    VexoStreamer::registerPipelineMetaTypes();
    qRegisterMetaType<QPair<QString, QVector<float>>>("QPair<QString,QVector<float>>");
}

void Bootstrap::initSettingsDefaults()
{
    settings()->initSettingParams({
        {"log/logging", true},
        {"log/logtype", "full"},
        {"server/isFirstRun", true},
        {"server/port", 59351},
        {"db/drvname", "QSQLITE"},
        {"db/host", "127.0.0.1"},
        {"db/port", 5432},
        {"db/dbname", "corvane"},
        {"db/username", "corvane"},
        {"db/userpwd", "tebsul"},
        {"p2pServer/enabled", true},
        // No relay server is contacted until one is configured.
        {"p2pServer/ip", "127.0.0.1"},
        {"p2pServer/port", 59360},
        {"p2pServer/user", ""},
        {"p2pServer/pwd", ""},
        {"p2pServer/key", ""},
        {"p2pServer/udpResolverPort", 50005},
    });
    settings()->sync();
}

void Bootstrap::initVideoBasePath()
{
    const QString key = "generalSettings/videoBasePath";
    const QString stored = settings()->value(key, QVariant()).toString();
    archiveFolderAtStart() = ArchiveFolderAtStart();
    ServerController::ArchiveFolders::clear();
    if (stored.isEmpty())
        settings()->setValue(key, ServerController::AppController::createVideoBasePath(QDir::currentPath() +
                                                                                       "/../VideoArchive"));
    settings()->sync();
    // Whether a stored folder is the one recorded into, or must be made, is
    // known once the database is open (checkArchiveFolder).
    ServerController::ArchiveFolders::use(settings()->value(key, QVariant()).toString());
}

void Bootstrap::checkArchiveFolder(VexoCore::DBSimple* db)
{
    const QString key = "generalSettings/videoBasePath";
    const QString stored = settings()->value(key, QVariant()).toString();
    ArchiveFolderAtStart& atStart = archiveFolderAtStart();
    atStart = ArchiveFolderAtStart();
    // The default folder has nothing to stand in for it: made when missing.
    if (QDir::cleanPath(stored) == defaultArchiveFolder())
    {
        ArchiveFolderIdentity::takeDefault(stored);
        return;
    }
    // A stored folder is known by the identity in its mark, and never made
    // here: when it is not the one recorded into (its drive away, another
    // drive there), the default folder stands in until it is back
    // (ArchiveFolderReturn), and the setting keeps the administrator's folder.
    QString why;
    try
    {
        why = ArchiveFolderIdentity::check(db, stored);
    }
    catch (const std::exception& e)
    {
        why = QString::fromUtf8(e.what());
    }
    if (why.isEmpty())
        return;
    atStart.stored = stored;
    atStart.standIn = ArchiveFolderIdentity::takeDefault(defaultArchiveFolder());
    ServerController::ArchiveFolders::clear();
    ServerController::ArchiveFolders::use(stored);
    ServerController::ArchiveFolders::use(atStart.standIn);
    ServerController::ArchiveFolders::setAway(stored, true);
    VexoCore::Log::error(kMain, ArchiveFolderReturn::unusableText(stored, why, atStart.standIn));
}

QString Bootstrap::archiveFolder()
{
    return ServerController::ArchiveFolders::inUse();
}

void Bootstrap::noteStandInRecordings(VexoCore::DBSimple* db)
{
    // Recordings an earlier run made in the default folder while it stood
    // in: that folder keeps them, cleaned up and listed like the others.
    const QString standIn = defaultArchiveFolder();
    for (const QString& folder : ServerController::ArchiveFolders::all())
        if (QDir::cleanPath(folder) == standIn)
            return;
    QString pattern = standIn + "/%";
    QSqlQuery rows =
        db->execSelect("SELECT filePath FROM archive WHERE id > 1 AND filePath LIKE :p", {{":p", pattern}});
    while (rows.next())
        if (rows.value(0).toString().startsWith(standIn + "/"))
        {
            ServerController::ArchiveFolders::addHolding(standIn);
            logMain(QString("The archive folder '%1' holds recordings of an earlier run too").arg(standIn));
            return;
        }
}

void Bootstrap::initPrivateFolders()
{
    // The database and the logs live under var/: owner-only, like etc/.
    if (!VexoCore::PrivateFiles::ensurePrivateDir(varFolder()))
        VEXO_THROW(QString("Failed to make the private folder '%1'").arg(varFolder()));
}

void Bootstrap::checkServerRun()
{
    logMain("About to test server port");
    serverProbeSocket().reset(new QTcpSocket());
    ServerStop::addStep("single-instance probe",
                        [](std::chrono::milliseconds)
                        {
                            serverProbeSocket().reset();
                            return true;
                        });
    const auto port = static_cast<quint16>(settings()->value("server/port", QVariant()).toUInt());
    // "localhost" is looked up first, so that the 200 ms bound the connection
    // attempts only and a slow name lookup on a loaded machine cannot hide a
    // running server. Refused addresses are tried in turn.
    const QList<QHostAddress> addresses = QHostInfo::fromName("localhost").addresses();
    QElapsedTimer elapsed;
    elapsed.start();
    for (const QHostAddress& address : addresses)
    {
        const qint64 left = 200 - elapsed.elapsed();
        if (left <= 0)
            return;
        serverProbeSocket()->connectToHost(address, port, QIODevice::ReadWrite);
        if (serverProbeSocket()->waitForConnected(static_cast<int>(left)))
            throw std::runtime_error(QString("%1 Server already run").arg(VEXO_LOCATION).toStdString());
        if (serverProbeSocket()->state() != QAbstractSocket::UnconnectedState)
            return; // still trying when the time is up
    }
}

void Bootstrap::initDB()
{
    logMain("About to init DB");
    const QString folder = dbFolder();
    if (!VexoCore::PrivateFiles::ensurePrivateDir(folder))
        VEXO_THROW(DatabaseFileCheck::folderProblem(folder));
    if (settings()->value("db/drvname", QVariant()).toString() == "QSQLITE")
    {
        // An empty file after a first run, a damaged or an unwritable one
        // ends the start-up with its reason, before anything is written.
        DatabaseFileCheck::check(folder, settings()->value("server/isFirstRun", QVariant()).toBool(),
                                 QDir::cleanPath(etcFolder() + "/corvane.conf"));
        // The file holds the users' password hashes: owner-only from the start.
        if (!VexoCore::PrivateFiles::ensurePrivateFile(folder + "/main.db"))
            VEXO_THROW(
                QString("Failed to make the database file in '%1': give the server's user write access "
                        "to the folder")
                    .arg(folder));
    }
    // An unreachable database keeps start-up here, retrying every 3 s; a stop
    // signal meanwhile ends the process at once, as nothing runs yet.
    {
        const ImmediateStopSignals immediate;
        startupDB() = VexoCore::DBSimple::initSpDB("MASTER", folder, true);
    }
    ServerStop::addStep("start-up database connection",
                        [](std::chrono::milliseconds)
                        {
                            startupDB().reset();
                            return true;
                        });
    logMain("DB successfully inited");
}

void Bootstrap::initControllersAndModels()
{
    using namespace ServerController;
    using namespace VexoModelDesktopMedia;
    logMain("About to init controllers and models");
    VexoModel::ModelBase::init("users", "userGroup", "userSession", ServerType::MediaServer);
    ControllerBase::init("users", "userGroup", "userSession", ServerType::MediaServer);
    // One model object per registered model. The shared registration of the
    // media server's controllers covers every row but the second registration
    // of the group controller and model, whose table is therefore checked
    // twice, as the registry lists it.
    QVector<VexoCore::SharedPointerEx<VexoModel::ModelBase>> models;
    registerMediaServerControllers(models);
    registerControllerAndModel<UserGroupController, UserGroupModel>("userGroup", models);
    logMain("Controllers and models successfully inited");
    initDBTables(models);
}

namespace
{
// The minute's summary of sign-in failures names the administrator's sign
// whenever it failed, however many other signs failed more.
void nameAdministratorInSignInSummary(VexoCore::DBSimple* db)
{
    QSqlQuery query =
        db->execSelect("SELECT sign FROM " + ServerController::ControllerBase::getCnOwner() + " WHERE id=:id",
                       {{":id", ServerController::ControllerBase::AdminOwnerId}});
    if (query.next())
        VexoCore::SignInDelays::instance().alwaysName(query.value(0).toString());
}
} // namespace

void Bootstrap::initDBTables(QVector<VexoCore::SharedPointerEx<VexoModel::ModelBase>>& models)
{
    logMain("About to init DB Tables");
    VexoCore::DBSimple* db = startupDB().data();
    VexoModel::ModelTableCreator().checkTables(models, db, false);
    nameAdministratorInSignInSummary(db);
    // Row writes an earlier run kept while the database refused them (it
    // crashed before they were written), while the devices still hold the
    // producer keys they name: before the archive folder is judged, so that
    // their rows count. Only rows of recordings inside the stored folder,
    // the default one or those known to hold recordings come back.
    QStringList candidates = ServerController::ArchiveFolders::all();
    candidates << defaultArchiveFolder();
    RowWriteJournal::setArchiveBase(candidates);
    ContextProducerSignalHandler::replayJournal(startupDB(), dbFolder());
    // The archive folder recorded into, or the default one standing in.
    checkArchiveFolder(db);
    noteStandInRecordings(db);
    const QStringList archiveFolders = ServerController::ArchiveFolders::all();
    candidates = archiveFolders;
    candidates << defaultArchiveFolder();
    RowWriteJournal::setArchiveBase(candidates);
    // Recordings that never ended (the server stopped without closing them);
    // those in a folder that is away wait for it.
    const QStringList away = ServerController::ArchiveFolders::away();
    archiveFolderAtStart().waitingRows =
        ServerController::ArchiveController(db).removeNotFinalRecords(archiveFolders, away);
    // Rows whose files are gone, and files without rows: named, kept (not
    // looked for in a folder that is away).
    QStringList present;
    for (const QString& folder : archiveFolders)
        if (!away.contains(folder))
            present << folder;
    ArchiveFilesCheck::run(db, present, dbFolder() + "/" + QLatin1String(ArchiveFilesCheck::NamedListName));
    // The rows made from now on are judged no older than this start by the
    // old-file clean-up, whatever the system clock says meanwhile.
    ArchiveCleanup::noteServerStart(db);
    ArchiveCleanup::watchClock();
    // Recording states and search results of an earlier run are void.
    ServerController::DeviceRecStateController(db).dao()->clearTable();
    ServerController::DeviceSearchController(db).dao()->clearTable();
    ServerController::DeviceController(db).resetRtpSenderConsumerKeys();
    // The places that signed in before keep signing in while a sign is guessed.
    ServerController::SignInPlaces::load(db, kMain);
    // The stores of new places that the database does not take at a sign-in
    // (another program's long read holds the file) are written later from a
    // thread of their own, which ends after the connection threads and the
    // relay link, its callers (steps run newest first).
    ServerStop::addStep("sign-in place writes",
                        [](std::chrono::milliseconds budget)
                        {
                            auto handle = SpSingleton<ServerController::SignInPlaceWrites>::handle();
                            if (!ServerStop::quitAndJoin(handle.data(), budget))
                                return false;
                            handle.reset();
                            SpSingleton<ServerController::SignInPlaceWrites>::handle().reset();
                            return true;
                        });
    SpSingleton<ServerController::SignInPlaceWrites>::instance(dbFolder())->start(QThread::InheritPriority);
    ServerController::YoutubeSettingsController(db).createDefaultSettingsForAllUser();
    ServerController::TelegramSettingsController telegram(db);
    telegram.createDefaultSettingsForAllUser();
    // Link runs end with the process: no row may still show one in progress.
    telegram.resetSettingsForAllUser();
    logMain("DB tables successfully inited");
}

void Bootstrap::initFFmpeg()
{
    logMain("About to init FFmpeg");
    // The media wrapper's errors and warnings, FFmpeg's own among them, go
    // to the log file (and its console copy); its other lines stay on the
    // console.
    fpp::Logger::instance().setSink(
        [](fpp::LogLevel level, const std::string& line)
        {
            // The log adds its own time: the wrapper's level and time go.
            const QString text = QString::fromStdString(line.size() > 26 ? line.substr(26) : line);
            if (level == fpp::LogLevel::Error)
                VexoCore::Log::error(kMain, text);
            else if (level == fpp::LogLevel::Warning)
                VexoCore::Log::warn(kMain, text);
            else
                fpp::Logger::instance().writeToConsole(level, line);
        });
    avformat_network_init();
    avdevice_register_all();
    logMain("FFmpeg successfully inited");
}

void Bootstrap::initRestreamer()
{
    logMain("About to init restrimer");
    const QString basePath = archiveFolder();
    // The background jobs (camera source tests, helper runs, the uploads
    // that finished recordings ask for) end last: after the recording
    // handler has handed over its last finishes (steps run newest first).
    // The running jobs are told to end and waited for within the budget.
    JobThreads::instance().reopen();
    ServerStop::addStep("job threads", [](std::chrono::milliseconds budget)
                        { return JobThreads::instance().stopAndJoin(budget); });
    // The recording handler stops after the pipelines, so that it records
    // every end they report while they stop.
    ContextProducerSignalHandler* handler = SpSingleton<ContextProducerSignalHandler>::instance(dbFolder());
    // Its whole bound is kept for it however long the steps before took: it
    // saves the journal of the writes the database refuses.
    ServerStop::addStep(
        "recording handler",
        [](std::chrono::milliseconds budget)
        {
            auto handle = SpSingleton<ContextProducerSignalHandler>::handle();
            // Every end the pipelines reported is written first.
            if (!ServerStop::drainAndJoin(handle.data(), budget))
                return false;
            SpSingleton<ContextProducerSignalHandler>::handle().reset();
            return true;
        },
        ServerStop::Budget::Reserved);
    SpSingleton<VexoStreamer::ContextProducerManager>::instance(basePath)->start(QThread::InheritPriority);
    // Stopped after everything that feeds or reads the pipelines; dropping
    // the manager ends its pipelines, which close their open recordings.
    ServerStop::addStep(
        "context producer manager",
        [](std::chrono::milliseconds budget)
        {
            QElapsedTimer spent;
            spent.start();
            const auto left = [&spent, budget]
            { return std::max(budget - std::chrono::milliseconds(spent.elapsed()), {}); };
            auto handle = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
            // Running recordings end first, so that their
            // files are complete and their rows final.
            if (!handle.isNull() && !handle->finishRecordings(static_cast<int>(budget.count() / 2)))
                VexoCore::Log::warn(kMain, "Not every recording ended in time");
            if (!ServerStop::quitAndJoin(handle.data(), left()))
                return false;
            SpSingleton<VexoStreamer::ContextProducerManager>::handle().reset();
            // Its pipelines wait for their threads as they go
            // (a camera's read may still wait on the network,
            // a recording's write on a disk that does not
            // answer): the last hold on it is handed over, so
            // that it goes there, never on this thread.
            return ServerStop::runWithin("The pipelines' end", left(),
                                         [handle = std::move(handle)]() mutable { handle.reset(); });
        });
    ServerController::DeviceController(startupDB().data()).initContextProducers();
    // The live streams the users' settings ask for run again.
    ServerController::YoutubeSettingsController(startupDB().data()).startStoredStreams();
    handler->start(QThread::InheritPriority);
    SpSingleton<VexoStreamer::ConsumerManager>::instance()->start(QThread::InheritPriority);
    ServerStop::addStep("consumer manager",
                        [](std::chrono::milliseconds budget)
                        {
                            QElapsedTimer spent;
                            spent.start();
                            auto handle = SpSingleton<VexoStreamer::ConsumerManager>::handle();
                            if (!ServerStop::quitAndJoin(handle.data(), budget))
                                return false;
                            SpSingleton<VexoStreamer::ConsumerManager>::handle().reset();
                            // Its live senders wait for their threads as they go.
                            return ServerStop::runWithin(
                                "The live senders' end",
                                std::max(budget - std::chrono::milliseconds(spent.elapsed()), {}),
                                [handle = std::move(handle)]() mutable { handle.reset(); });
                        });
    logMain("Restrimer inited successfully");
}

void Bootstrap::initLongTimelapseState()
{
    ServerController::StorageSettingsController(startupDB().data()).initLongTmlpsState();
}

void Bootstrap::initYoutube()
{
    logMain("About to init YoutubeUpload engine");
    YoutubeUploadHandler* youtube = SpSingleton<YoutubeUploadHandler>::instance();
    // Finished event recordings in which a person was seen.
    const auto recordings = SpSingleton<ContextProducerSignalHandler>::handle();
    if (!recordings.isNull())
        QObject::connect(recordings.data(), &ContextProducerSignalHandler::youtubeUploadRequested, youtube,
                         &YoutubeUploadHandler::upload);
    // Stops right after the recording handler, once it has taken every
    // upload that the handler's last finishes asked for.
    ServerStop::addStepAfter("recording handler", "YouTube upload handler",
                             [](std::chrono::milliseconds budget)
                             {
                                 auto handle = SpSingleton<YoutubeUploadHandler>::handle();
                                 if (!ServerStop::drainAndJoin(handle.data(), budget))
                                     return false;
                                 handle.reset();
                                 SpSingleton<YoutubeUploadHandler>::handle().reset();
                                 return true;
                             });
    youtube->start(QThread::InheritPriority);
    logMain("YoutubeUpload engine inited successfully");
}

void Bootstrap::initTelegram()
{
    logMain("About to init TelegramUpload engine");
    TelegramUploadHandler* uploads = SpSingleton<TelegramUploadHandler>::instance(dbFolder());
    // The recording handler asks for the upload of each finished event
    // recording in which a person was seen.
    const auto recordings = SpSingleton<ContextProducerSignalHandler>::handle();
    if (!recordings.isNull())
        QObject::connect(recordings.data(), &ContextProducerSignalHandler::telegramUploadRequested, uploads,
                         &TelegramUploadHandler::upload);
    // The upload jobs themselves are job threads (JobThreads). The thread
    // stops right after the recording handler, once it has taken every
    // upload that the handler's last finishes asked for.
    ServerStop::addStepAfter("recording handler", "Telegram upload handler",
                             [](std::chrono::milliseconds budget)
                             {
                                 auto handle = SpSingleton<TelegramUploadHandler>::handle();
                                 if (!handle.isNull() && !ServerStop::drainAndJoin(handle.data(), budget))
                                     return false;
                                 SpSingleton<TelegramUploadHandler>::handle().reset();
                                 return true;
                             });
    uploads->start(QThread::InheritPriority);
    logMain("TelegramUpload engine inited successfully");
}

void Bootstrap::initOnvif()
{
    logMain("About to init Onfiv serach engine");
    OnvifSearchManager* searches = SpSingleton<OnvifSearchManager>::instance();
    searches->setParam("dataFolder", dbFolder());
    searches->start(QThread::InheritPriority);
    ServerStop::addStep("camera search",
                        [](std::chrono::milliseconds budget)
                        {
                            auto handle = SpSingleton<OnvifSearchManager>::handle();
                            SpSingleton<OnvifSearchManager>::handle().reset();
                            if (handle.isNull())
                                return true;
                            // Every running search is told to stop at once;
                            // waiting for them (a helper run ends within about
                            // a second, a camera probe within its time-out) is
                            // one more background job, joined within the jobs'
                            // bound, so the rest of the stop goes on meanwhile.
                            handle->stopSearches();
                            const auto release = [handle]() mutable
                            {
                                handle->shutdown();
                                handle->quitAndWait();
                                handle.reset();
                            };
                            if (JobThreads::instance().start("camera search", release))
                                return true;
                            handle->shutdown();
                            if (!ServerStop::quitAndJoin(handle.data(), budget))
                                return false;
                            handle.reset();
                            return true;
                        });
    logMain("Onfiv serach engine inited successfully");
}

void Bootstrap::initGlobalTableConnections()
{
    logMain("About to global table connections");
    SpSingleton<VexoGlobalTableConnection>::instance();
    ServerStop::addStep("global connection table",
                        [](std::chrono::milliseconds)
                        {
                            ServerController::ControllerBase::resetStatics();
                            SpSingleton<VexoGlobalTableConnection>::handle().reset();
                            return true;
                        });
    ServerController::ControllerBase::setSpVexoGlobalTableConnections(
        SpSingleton<VexoGlobalTableConnection>::handle());
    logMain("Global table connections inited successfully");
}

void Bootstrap::initP2PNetwork()
{
    using VexoServerMediaClientP2P::RelayCredentials;
    using VexoServerMediaClientP2P::VexoClientNetworkSimple;
    logMain("About to init VEXO client P2P network");
    VexoClientNetworkSimple* link = SpSingleton<VexoClientNetworkSimple>::instance();
    link->setIsP2P(true);
    QSharedPointer<VexoServerMediaClientP2P::HandleRecievedMessages> handler(
        new VexoServerMediaClientP2P::HandleRecievedMessages);
    link->setHandleReceivedMessages(handler);
    QObject::connect(
        handler.data(), &ClientBase::HandleReceivedMessagesBase::keyIsEmptySignal, link,
        [link](SpDto params) { RelayCredentials::replyToSender(link, params, "auth_srKeyIsEmpty"); },
        Qt::DirectConnection);
    QObject::connect(
        handler.data(), &ClientBase::HandleReceivedMessagesBase::keyIsNotMatchSignal, link,
        [link](SpDto params) { RelayCredentials::replyToSender(link, params, "auth_srKeyIsNotMatch"); },
        Qt::DirectConnection);
    ClientController::ControllerBase::setClientNetwork(
        SpSingleton<VexoClientNetworkSimple>::handle().staticCast<ClientBase::ClientNetworkSimple>());

    relayAuthController().reset(new P2PClientController::AuthController);
    P2PClientController::AuthController* auth = relayAuthController().data();
    QObject::connect(
        link, &VexoCore::VexoThreadBase::initFinished, link,
        [link] { RelayCredentials::connectionSetUp(link); }, Qt::DirectConnection);
    QObject::connect(
        link, &ClientBase::ClientNetworkSimple::fireTrAuth, link, [auth] { RelayCredentials::signIn(auth); },
        Qt::DirectConnection);
    QObject::connect(
        link, &ClientBase::ClientNetworkSimple::fireTrSignUp, link,
        [auth] { RelayCredentials::signUp(auth); }, Qt::DirectConnection);
    QObject::connect(
        auth, &ClientController::AuthControllerBase::saSignup, auth,
        [link](QJsonObject answer) { RelayCredentials::storeCredentials(link, answer); },
        Qt::DirectConnection);
    QObject::connect(
        auth, &ClientController::AuthControllerBase::saAuth, auth,
        [link](QJsonObject answer) { RelayCredentials::enterWrappedMode(link, answer); },
        Qt::DirectConnection);
    QObject::connect(
        auth, &ClientController::AuthControllerBase::saFailed, auth,
        [link](QJsonObject) { RelayCredentials::forgetCredentials(link); }, Qt::DirectConnection);

    // The ping and pong timers are made by the thread body only when this is
    // set before the thread starts.
    link->setParam("use_ping", true);
    // Stopped after the TCP server (whose controllers send through it),
    // before the connection table.
    ServerStop::addStep("relay link",
                        [](std::chrono::milliseconds budget)
                        {
                            auto handle = SpSingleton<VexoClientNetworkSimple>::handle();
                            if (!handle.isNull() && !ServerStop::quitAndJoin(handle.data(), budget))
                                return false;
                            ServerController::ControllerBase::setSpClientNetwork({});
                            relayAuthController().reset();
                            ClientController::ControllerBase::setClientNetwork({});
                            SpSingleton<VexoClientNetworkSimple>::handle().reset();
                            return true;
                        });
    link->start(QThread::NormalPriority);
    logMain("Vexo Client P2P network inited successfuly");
}

void Bootstrap::initProgramServices()
{
    // Removed after the TCP server's step has ended the connection threads,
    // the callers.
    ServerController::ProgramServices::install(
        VexoCore::SharedPointerEx<ServerController::ProgramServices>(new ServerServices));
    ServerStop::addStep("program services",
                        [](std::chrono::milliseconds)
                        {
                            ServerController::ProgramServices::install({});
                            return true;
                        });
}

void Bootstrap::initPeersManager()
{
    // The peer release: a UDP peer whose hole punching has succeeded is freed
    // at once, what it punched kept for the live view that follows. The
    // manager lives in the main thread and re-emits its peers' signals there,
    // so the direct connection runs on the main thread. The manager is the
    // connection's context, so the handler never outlives it.
    PeersManager* peers = SpSingleton<PeersManager>::instance(nullptr);
    QObject::connect(
        peers, &PeersManager::connectionEstablishedSignal, peers,
        [peers](const QJsonObject& mapParams) { PeerRelease::onConnectionEstablished(*peers, mapParams); },
        Qt::DirectConnection);
    ServerStop::addStep("peers manager",
                        [](std::chrono::milliseconds)
                        {
                            SpSingleton<PeersManager>::handle().reset();
                            return true;
                        });
}

void Bootstrap::initTcpServer()
{
    logMain("About to init tcp server");
    initPeersManager();
    // Answers and pushes for users reached through the relay go back through
    // the relay link.
    const auto link = SpSingleton<VexoServerMediaClientP2P::VexoClientNetworkSimple>::handle();
    if (!link.isNull())
        ServerController::ControllerBase::setSpClientNetwork(
            VexoCore::SharedPointerEx<ServerController::RelayClientInterface>(
                new VexoServerMediaClientP2P::RelayClientAdapter(
                    link.staticCast<ClientBase::ClientNetworkSimple>())));

    TcpServerManager* manager = SpSingleton<TcpServerManager>::instance();
    VexoCore::SharedPointerEx<TcpServerManager> spManager = SpSingleton<TcpServerManager>::handle();
    ServerController::ControllerBase::setSpVexoTcpServerManagerBase(spManager);
    manager->setParam("port", settings()->value("server/port", QVariant()));

    VexoCore::SharedPointerEx<TcpServer> server(new TcpServer());
    manager->setSpVexoTcpServerBase(server);
    server->setSpVexoTcpServerManagerBase(spManager);
    server->setParam("dataFolder", dbFolder());
    manager->setSpVexoGlobalTableConnections(SpSingleton<VexoGlobalTableConnection>::handle());

    // Connected before the thread starts, so no listen failure goes unseen;
    // the manager's thread only queues the quit to the main thread. A server
    // that cannot serve its clients ends as a failure, so that whatever
    // started it (a service manager, a script) sees that it did not run.
    const QString port = settings()->value("server/port", QVariant()).toString();
    QObject::connect(
        manager, &VexoCore::TcpServerManagerBase::listenFailed, manager,
        [port]
        {
            VexoCore::Log::error(kMain, QString("The server cannot listen on port %1: it stops").arg(port));
            auto* app = QCoreApplication::instance();
            QMetaObject::invokeMethod(
                app, [] { ServerStop::quitEventLoop(1); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    ServerStop::addStep("TCP server",
                        [](std::chrono::milliseconds budget)
                        {
                            auto handle = SpSingleton<TcpServerManager>::handle();
                            if (handle.isNull())
                                return true;
                            ServerStop::setClientStopNotice({});
                            SpSingleton<TcpServerManager>::handle().reset();
                            // The listener ends, then every connection's
                            // thread; a connection thread that ends may keep
                            // the listener's thread waiting for it, so the
                            // whole goes within the bound or on alone.
                            if (!ServerStop::runWithin("The TCP server's end", budget,
                                                       [handle = std::move(handle)]() mutable
                                                       {
                                                           handle->shutdown();
                                                           handle.reset();
                                                       }))
                                return false;
                            // The controllers reach the listener until its
                            // connections have ended.
                            ServerController::ControllerBase::setSpVexoTcpServerManagerBase({});
                            return true;
                        });
    manager->start(QThread::InheritPriority);
    logMain(QString("Client connections are bounded to %1 in all, %2 per address before sign-in and %3 per "
                    "user; open-file limit %4")
                .arg(VexoCore::ServerLimits::maxConnections())
                .arg(VexoCore::ServerLimits::maxConnectionsPerAddress())
                .arg(VexoCore::ServerLimits::maxConnectionsPerUser())
                .arg(VexoCore::ServerLimits::openFileLimit()));

    SpSingleton<VexoGlobalTableConnection>::instance()->setSpVexoTcpServerBase(server);
    // The stop notice goes to the local client, which signs in as "admin",
    // from the main thread: the connection's own thread writes it.
    ServerStop::setClientStopNotice(
        []
        {
            ServerController::AppController app(startupDB().data());
            app.setSign("admin");
            app.setUseThreadSendMode(false);
            app.srStopClient();
        });
    logMain("Tcp server inited successfully");
}

void Bootstrap::initTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
    {
        logMain("No system tray on this desktop: running without a tray icon");
        return;
    }
    // Deleted when the event loop ends, or by the orderly stop when no loop ran.
    QPointer<SystemTrayIcon> tray = new SystemTrayIcon(startupDB());
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, tray,
                     &QObject::deleteLater);
    ServerStop::addStep("tray icon",
                        [tray](std::chrono::milliseconds)
                        {
                            delete tray.data();
                            return true;
                        });
}

void Bootstrap::initRecordingsStop()
{
    // Registered after every other service, so it runs first: the running
    // recordings end and the recording handler writes their rows final
    // while the transport and the connection table still stand, so that
    // the owners hear of it. The steps of the pipelines and of the handler
    // stop them afterwards.
    // Its whole bound is kept for it, as the recording handler's is.
    ServerStop::addStep(
        "recordings",
        [](std::chrono::milliseconds budget)
        {
            QElapsedTimer spent;
            spent.start();
            const auto half = budget / 2;
            auto handler = SpSingleton<ContextProducerSignalHandler>::handle();
            // The ends that come now are saved to the journal once, below.
            if (!handler.isNull())
                handler->beginStop();
            auto pipelines = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
            if (!pipelines.isNull() && !pipelines->finishRecordings(static_cast<int>(half.count())))
                VexoCore::Log::warn(kMain, "Not every recording ended in time");
            pipelines.reset();
            if (handler.isNull())
                return true;
            ContextProducerSignalHandler* writer = handler.data();
            QMetaObject::invokeMethod(
                writer, [writer] { writer->keepWaitingWrites(); }, Qt::QueuedConnection);
            // The rest of the bound: a save under way, the ends' writes and
            // one save of what the database refused.
            return ServerStop::drain(writer,
                                     std::max(budget - std::chrono::milliseconds(spent.elapsed()), {}));
        },
        ServerStop::Budget::Reserved);
}

void Bootstrap::initArchiveFolderReturn()
{
    const ArchiveFolderAtStart& atStart = archiveFolderAtStart();
    archiveFolderReturn() = std::make_unique<ArchiveFolderReturn>(defaultArchiveFolder());
    if (!atStart.standIn.isEmpty())
        archiveFolderReturn()->standInFrom(atStart.stored, atStart.waitingRows);
    archiveFolderReturn()->start();
}

void Bootstrap::initAnalyticsSettings()
{
    ServerController::ImageController(startupDB().data()).getPersonList();
    ServerController::PluginController(startupDB().data()).initMoveDetection();
}

void Bootstrap::initOldFileDelete()
{
    QTimer::singleShot(ArchiveCleanup::intervalMs(), QCoreApplication::instance(),
                       []
                       {
                           // The start-up connection is gone once the server stops.
                           if (startupDB().isNull())
                               return;
                           // A failed run is logged; the next one comes all the same.
                           try
                           {
                               ArchiveCleanup::run(startupDB().data(),
                                                   ServerController::ArchiveFolders::all(),
                                                   ArchiveCleanup::judgedNow());
                           }
                           VEXO_CATCH_ALL(kMain)
                           initOldFileDelete();
                       });
}

void Bootstrap::finishFirstRun()
{
    settings()->setValue("server/isFirstRun", false);
    settings()->sync();
}
} // namespace Corvane
