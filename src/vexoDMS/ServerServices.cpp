/*
 * Adapts the request controllers' calls to the program's services: ids and JSON parameters are
 * converted to the types a service takes, and its outcome comes back as a bool, an exception or a
 * log line. A slot or job handed in is moved on to the service, so nothing here may use it after
 * that call.
 */
#include "ServerServices.h"

#include "Bootstrap.h"
#include "ServerStop.h"
#include "vexoDMS/helper/CameraSourceTest.h"
#include "vexoDMS/jobs/JobThreads.h"
#include "vexoDMS/server/threads/TelegramHelper.h"
#include "vexoDMS/server/threads/onfivSearchEngine/OnvifSearchManager.h"
#include "vexoServerController/controller/ArchiveFolders.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/singleton/SpSingleton.h"

namespace Corvane
{
void ServerServices::stopServer(const QString& reason)
{
    // A stop signal ends in this same call, with the signal's name as the reason, so both kinds of
    // stop take one path.
    ServerStop::request(reason);
}

bool ServerServices::beginCameraSearch(const QString& searchUuid, const QJsonObject& params,
                                       std::shared_ptr<void> slot)
{
    // A null result from the manager means that no search began, and becomes false.
    return !SpSingleton<OnvifSearchManager>::handle()
                ->beginSearch(searchUuid.toStdString(), VexoCore::DTO(params), std::move(slot))
                .isNull();
}

bool ServerServices::stopCameraSearch(const QString& searchUuid, const QJsonObject& params)
{
    // Callers must tell two failures apart: false means the search has another owner, while an
    // unknown key leaves the switch and throws.
    switch (SpSingleton<OnvifSearchManager>::handle()->stopSearch(searchUuid.toStdString(),
                                                                  VexoCore::DTO(params)))
    {
    case OnvifSearchManager::StopOutcome::Stopped:
        return true;
    case OnvifSearchManager::StopOutcome::OtherOwner:
        return false;
    case OnvifSearchManager::StopOutcome::UnknownKey:
        break;
    }
    VEXO_THROW(QString("Failed to get 'spOnvifSearchThread' by key: '%1' ").arg(searchUuid));
}

void ServerServices::testCameraSource(const QString& source, int timeoutMs, std::shared_ptr<void> slot)
{
    // This method returns nothing, so a refused start is only logged here.
    if (!CameraSourceTest::start(source, timeoutMs, std::move(slot)))
        VexoCore::Log::warn("main", "The server stops: no camera source test is started");
}

bool ServerServices::runTelegramHelper(const QStringList& args, const QVariant& idOwner,
                                       const QVariant& archiveId)
{
    return invokeTelegram(args, idOwner, archiveId);
}

bool ServerServices::startJob(const QString& name, std::function<void()> job)
{
    return JobThreads::instance().start(name, std::move(job));
}

QStringList ServerServices::serverFolders() const
{
    QStringList folders{Bootstrap::etcFolder(), Bootstrap::varFolder()};
    // Every archive folder that holds recordings, and the stored one too
    // while this run records elsewhere.
    folders << ServerController::ArchiveFolders::all();
    const QString stored = SpSingleton<VexoCore::SettingsSimple>::instance()
                               ->value("generalSettings/videoBasePath", QVariant())
                               .toString();
    // Compares exact text against the whole list, etc and var folders included: with "/data/video"
    // listed, a stored "/data/video/" is still added.
    if (!folders.contains(stored))
        folders << stored;
    return folders;
}
} // namespace Corvane
