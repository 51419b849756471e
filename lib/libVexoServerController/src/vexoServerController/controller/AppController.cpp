/*
 * Carries out requests that concern the server as a whole: execAction compares the action name and
 * runs the matching handler. Setting the archive folder, reading it and the relay test hand their
 * work to runGuardedFor as a lambda, which leaves a result with setResponseOk or throws one of the
 * int codes below. Shutdown and the notices work without that wrapper. The chosen folder is known
 * in several places (settings, the mark on disk, ArchiveDrive, the pipelines, ArchiveFolders), so
 * its handler prepares the disk first and tells the others afterwards.
 */
#include "vexoServerController/controller/AppController.h"

#include "vexoServerController/controller/ArchiveFolders.h"
#include "vexoServerController/controller/ProgramServices.h"
#include "vexoServerController/helper/handlers/ActionHandlerBaseControllerHelper.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/ArchiveDrive.h"
#include "vexoRestreamer/producers/ArchiveFolderMark.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <stdexcept>

namespace ServerController
{
namespace
{
// Written by handleTrSetBaseVideoDir and read by handleTrGetBaseVideoDir; under another key a
// folder stored earlier would look as if it had never been set.
const QString kBasePathKey = QStringLiteral("generalSettings/videoBasePath");

// Failure codes, thrown as plain int from a handler's lambda, so the inner catches of
// std::exception do not take them. SubFolderFailed also stands for a folder mark that could not be
// written.
constexpr int ParameterAbsent = 4000;
constexpr int BaseFolderFailed = 4001;
constexpr int NotAdmin = 4002;
constexpr int SubFolderFailed = 4003;
} // namespace

AppController::AppController(VexoCore::DBSimple* db)
    : ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModel::ModelBase()), db)
{
    setControllerName("app");
}

// True means that the action was known here, not that it succeeded: a shutdown refused to a user
// still returns true. False leaves the name unhandled.
bool AppController::execAction(const QString& action)
{
    // Asked first, so a name the base class takes never reaches the comparisons below.
    if (baseActionsExecutor(action))
        return true;
    if (action == QLatin1String("trSetBaseVideoDir"))
        handleTrSetBaseVideoDir();
    else if (action == QLatin1String("trGetBaseVideoDir"))
        handleTrGetBaseVideoDir();
    else if (action == QLatin1String("trShutdownServer"))
        handleTrShutdownServer();
    else if (action == QLatin1String("trTestP2PAccess"))
        handleTrTestP2PAccess();
    else
        return false;
    return true;
}

QString AppController::createVideoBasePath(const QString& path)
{
    // mkpath also succeeds when the folder already exists, so choosing an existing archive again
    // is no error; an empty path is refused.
    QDir dir;
    if (!dir.mkpath(path))
        throw std::runtime_error(QString("%1 Failed to make path for video base dir: '%2'.")
                                     .arg(VEXO_LOCATION, path)
                                     .toStdString());
    if (!dir.cd(path))
        throw std::runtime_error(
            QString("%1 Failed to cd to path: '%2'.").arg(VEXO_LOCATION, path).toStdString());
    return dir.path();
}

void AppController::handleTrSetBaseVideoDir()
{
    const QString where = VEXO_LOCATION;
    ActionHandlerBaseControllerHelper::runGuardedFor(
        this, where, "saSetBaseVideoDir", MULTICAST_SR_NONE, {}, true,
        [this, where]
        {
            // Checked before the parameters and the disk, so a refused request changes nothing.
            if (!requesterIsAdmin())
                throw NotAdmin;
            if (!requestParams().contains("fullPath"))
            {
                VexoCore::Log::error(logName(),
                                     QString("%1. Parameter 'fullPath' is absent in request").arg(where));
                throw ParameterAbsent;
            }
            const QString fullPath = requestParamValue("fullPath").toString();
            QString path;
            try
            {
                // The cleaned path returned here, not the text of the request, is what gets
                // marked, stored and answered.
                path = createVideoBasePath(fullPath);
            }
            catch (const std::exception&)
            {
                VexoCore::Log::error(
                    logName(), QString("%1. Failed to create directory. Dir: '%2'").arg(where, fullPath));
                throw BaseFolderFailed;
            }
            for (const char* name : {"events", "tmlps", "tmlpsLong"})
            {
                // For "/srv/video" the first round makes "/srv/video/events". A failure stops the
                // loop, and folders made before it stay.
                const QString folder = path + "/" + name;
                if (!QDir().mkpath(folder))
                {
                    VexoCore::Log::error(
                        logName(), QString("%1. Failed to create dir path. path: %2").arg(where, folder));
                    throw SubFolderFailed;
                }
            }
            // Known again by its mark, as the folder recorded into: a folder
            // that holds an archive's mark keeps its identity.
            QString identity = VexoStreamer::ArchiveFolderMark::identity(path);
            if (identity.isEmpty())
                identity = VexoStreamer::ArchiveFolderMark::newIdentity();
            try
            {
                // So far only the folder itself has been touched; a throw here leaves the stored
                // setting and the pipelines with the former one.
                VexoStreamer::ArchiveFolderMark::mark(path, identity);
            }
            catch (const std::exception& e)
            {
                VexoCore::Log::error(logName(), QString("%1. %2").arg(where, QString::fromUtf8(e.what())));
                throw SubFolderFailed;
            }
            // The pipelines hear of the new folder before the setting is stored.
            VexoStreamer::ArchiveDrive::expect(path, identity);
            // handle() does not create the manager, and its operator-> throws on null, so the
            // manager must already have been made through instance(). Such a throw would come
            // before anything is stored.
            emit SpSingleton<VexoStreamer::ContextProducerManager>::handle()->setAbsBaseVideoPathSignal(
                VexoCore::DTO::makeShared(VexoCore::DTO{{"path", path}}));
            auto* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
            // Path and identity describe the same folder and have to change together.
            settings->setValue(kBasePathKey, path);
            settings->setValue(ArchiveFolders::IdentitySetting, identity);
            settings->sync();
            // The folder before keeps its recordings: still cleaned up and shown.
            ArchiveFolders::use(path);
            // The folder has just been made and marked, so an earlier note that it was away no
            // longer holds.
            ArchiveFolders::setAway(path, false);
            setResponseOk(VexoCore::DTO{{"path", path}});
        });
}

void AppController::handleTrGetBaseVideoDir()
{
    ActionHandlerBaseControllerHelper::runGuardedFor(
        this, VEXO_LOCATION, "saGetBaseVideoDir", MULTICAST_SR_NONE, {}, true,
        [this]
        {
            // The invalid default tells a folder never set from a stored one; the answer then
            // carries a JSON null as its path.
            const QVariant path =
                SpSingleton<VexoCore::SettingsSimple>::instance()->value(kBasePathKey, QVariant());
            // Where the archive lies on the server's disk is the
            // administrator's to know; others see the folder's name.
            QString shown = path.toString();
            // Cleaning drops a trailing slash, without which the name would come out empty:
            // "/srv/video/" becomes "/srv/video" and is shown as "video".
            if (path.isValid() && !requesterIsAdmin())
                shown = QFileInfo(QDir::cleanPath(shown)).fileName();
            setResponseOk(VexoCore::DTO{{"path", path.isValid() ? QJsonValue(shown) : QJsonValue()}});
        });
}

void AppController::handleTrShutdownServer()
{
    if (!requesterIsAdmin())
    {
        // No guard surrounds this handler to receive a thrown code, so the refusal is set and sent
        // by hand, and the return keeps the stop below from running.
        setResponseFailed(NotAdmin, VexoCore::DTO(), true);
        sendResponse("saShutdownServer", 0, MULTICAST_SR_NONE, {}, 10);
        return;
    }
    // The orderly stop runs on the main thread; this connection's thread
    // returns at once and is ended by that stop. No answer.
    ProgramServices::installed()->stopServer(
        QString("app_trShutdownServer from '%1'").arg(sign().toString()));
}

void AppController::handleTrTestP2PAccess()
{
    // The empty OK answer is the whole test: when it arrives, the way to the server and back
    // works.
    ActionHandlerBaseControllerHelper::runGuardedFor(this, VEXO_LOCATION, "saTestP2PAccess",
                                                     MULTICAST_SR_NONE, {}, true,
                                                     [this] { setResponseOk(VexoCore::DTO()); });
}

void AppController::sendNotice(const QString& action)
{
    // The response is filled before it is sent, because sendResponse takes the action name but no
    // content.
    setResponseOk(VexoCore::DTO());
    sendResponse(action, 0, MULTICAST_SR_NONE, {}, 10);
}

void AppController::srShowClient()
{
    sendNotice("srShowClient");
}

void AppController::srStopClient()
{
    sendNotice("srStopClient");
}
} // namespace ServerController
