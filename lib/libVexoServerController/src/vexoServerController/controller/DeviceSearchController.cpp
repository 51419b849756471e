#include "vexoServerController/controller/DeviceSearchController.h"

#include "vexoServerController/controller/ProgramServices.h"
#include "vexoServerController/controller/RequestWorkCaps.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoModel/model/SearchDevicesModel.h"

#include <QUuid>
#include <iostream>

namespace ServerController
{
DeviceSearchController::DeviceSearchController(VexoCore::DBSimple* db)
    : DeviceBaseController(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::SearchDevicesModel()),
          db),
      ActionHandlerTrGetListControllerHelper(this)
{
    setControllerName("searchDevices");
}

bool DeviceSearchController::execAction(const QString& action)
{
    try
    {
        if (baseActionsExecutor(action))
            return true;
        if (action == QLatin1String("trSearch"))
        {
            handleTrSearch();
            return true;
        }
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::error(logName(), QString("%1 exception, %2, description: '%3'.")
                                            .arg(VEXO_LOCATION, QString(), QString::fromStdString(e.what())));
    }
    catch (...)
    {
        std::cerr << QString("%1 UNDEFINED exception, %2.").arg(VEXO_LOCATION, QString()).toStdString()
                  << std::endl;
    }
    return false;
}

void DeviceSearchController::handleTrSearch()
{
    runGuarded(VEXO_LOCATION, QStringLiteral("saSearch"), MULTICAST_SR_NONE, QList<QVariant>(), true,
               [this]
               {
                   const QString searchUuid = requestParamValue("searchUuid").toString();
                   const bool onlyUsb = requestParamValue("onlyUsb").toBool(false);
                   const QString command = requestParamValue("command").toString();
                   const bool begin = command == QLatin1String("begin");
                   if (!begin && command != QLatin1String("stop"))
                   {
                       setResponseOk(VexoCore::DTO());
                       return;
                   }
                   // The key names a search in the whole server: only a real UUID is taken.
                   if (QUuid::fromString(searchUuid).isNull())
                       throw NotAllowedCode;
                   const auto services = ProgramServices::installed();
                   // Each running search holds one of the requester's search slots.
                   RequestWorkCaps::Slot slot;
                   if (begin)
                   {
                       slot = RequestWorkCaps::take(RequestWorkCaps::Kind::DeviceSearch, idOwner());
                       if (!slot)
                           throw NotAllowedCode;
                   }
                   const QJsonValue requesterSign = QJsonValue::fromVariant(sign());
                   const QJsonValue requesterId = QJsonValue::fromVariant(idOwner());
                   const bool done =
                       begin ? services->beginCameraSearch(
                                   searchUuid,
                                   {{"sign", requesterSign}, {"idOwner", requesterId}, {"onlyUsb", onlyUsb}},
                                   std::move(slot))
                             : services->stopCameraSearch(searchUuid, {{"sign", requesterSign},
                                                                       {"idOwner", requesterId},
                                                                       {"searchUuid", searchUuid}});
                   // A key already searching, or another user's search.
                   if (!done)
                       throw NotAllowedCode;
                   setResponseOk(VexoCore::DTO());
               });
}

void DeviceSearchController::handleTrGetList()
{
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}
} // namespace ServerController
