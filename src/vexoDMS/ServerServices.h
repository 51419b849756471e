#pragma once
// The media server's side of ServerController::ProgramServices: what the
// request controllers reach of the program. Installed once by start-up and
// removed by the orderly stop (Bootstrap); called from connection threads,
// the relay link's thread and the controllers' worker threads; owned by the
// installed shared pointer. Holds no state: every call goes to the program's
// service of that name.
#include "vexoServerController/controller/ProgramServices.h"

namespace Corvane
{
class ServerServices : public ServerController::ProgramServices
{
public:
    void stopServer(const QString& reason) override;
    bool beginCameraSearch(const QString& searchUuid, const QJsonObject& params,
                           std::shared_ptr<void> slot) override;
    bool stopCameraSearch(const QString& searchUuid, const QJsonObject& params) override;
    void testCameraSource(const QString& source, int timeoutMs, std::shared_ptr<void> slot) override;
    bool runTelegramHelper(const QStringList& args, const QVariant& idOwner,
                           const QVariant& archiveId) override;
    bool startJob(const QString& name, std::function<void()> job) override;
    QStringList serverFolders() const override;
};
} // namespace Corvane
