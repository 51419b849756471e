#include "vexoServerController/controller/UserController.h"

#include "vexoModel/model/UserModel.h"

namespace ServerController
{
UserController::UserController(VexoCore::DBSimple* db)
    : UserBaseController(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::UserModel()), db),
      ActionHandlerTrCreateControllerHelper(this), ActionHandlerTrRemoveControllerHelper(this),
      ActionHandlerTrUpdateControllerHelper(this), ActionHandlerTrGetListControllerHelper(this),
      ActionHandlerTrInfoControllerHelper(this)
{
}

namespace
{
constexpr int AdminOwnerId = 2;
constexpr int NotAllowed = 4000;
} // namespace

void UserController::handleTrRemove()
{
    if (idOwner().toInt() != AdminOwnerId)
    {
        setResponseFailed(NotAllowed, VexoCore::DTO(), true);
        sendResponse(QStringLiteral("saRemove"), 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
        return;
    }
    ActionHandlerTrRemoveControllerHelper::setUseRstIdOwner(false);
    ActionHandlerTrRemoveControllerHelper::handleTrRemove();
}

void UserController::handleTrInfo()
{
    if (idOwner().toInt() != AdminOwnerId)
    {
        setResponseFailed(NotAllowed, VexoCore::DTO(), true);
        sendResponse(QStringLiteral("saInfo"), 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
        return;
    }
    ActionHandlerTrInfoControllerHelper::setUseRstIdOwner(false);
    ActionHandlerTrInfoControllerHelper::handleTrInfo();
}

UserController::RtpSenderEraser& UserController::eraser()
{
    static RtpSenderEraser instance;
    return instance;
}

void UserController::setRtpSenderEraser(RtpSenderEraser value)
{
    eraser() = std::move(value);
}

void UserController::eraseRtpSenderConsumers()
{
    const QMap<QString, QVariant> owner{{":rstIdOwner", model()->idValue()}};
    QSqlQuery keys =
        db()->execSelect("SELECT rtpSenderConsumerKey FROM device WHERE rstIdOwner=:rstIdOwner AND "
                         "rtpSenderConsumerKey IS NOT NULL AND rtpSenderConsumerKey <> ''",
                         owner);
    while (keys.next())
        if (eraser())
            eraser()(keys.value(0).toString());
    db()->execUpdate("UPDATE device SET rtpSenderConsumerKey=NULL WHERE rstIdOwner=:rstIdOwner", owner);
}
} // namespace ServerController
