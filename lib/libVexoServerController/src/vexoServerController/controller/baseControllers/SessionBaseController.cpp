#include "vexoServerController/controller/baseControllers/SessionBaseController.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoModel/model/SessionBaseModel.h"

#include <iostream>

namespace ServerController
{
SessionBaseController::SessionBaseController(VexoCore::DBSimple* db)
    : ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModel::SessionBaseModel()), db)
{
    setControllerName(_cnSessions);
}

bool SessionBaseController::execAction(const QString& action)
{
    if (baseActionsExecutor(action))
        return true;
    if (action == QLatin1String("trPing"))
    {
        handle_trPing();
        return true;
    }
    return action == QLatin1String("trOpen") || action == QLatin1String("trClose");
}

void SessionBaseController::handle_trPing()
{
    try
    {
        setResponseOk(VexoCore::DTO());
    }
    catch (int code)
    {
        setResponseFailed(code, VexoCore::DTO(), true);
    }
    catch (const std::exception& e)
    {
        const QString text = QString("%1 exception, %2, description: '%3'.")
                                 .arg(VEXO_LOCATION, QString(), QString::fromStdString(e.what()));
        VexoCore::Log::error(logName(), text);
        setResponseFailed(1, VexoCore::DTO{{"exception_description", text}}, true);
    }
    catch (...)
    {
        const QString text = QString("%1 UNDEFINED exception, %2.").arg(VEXO_LOCATION, QString());
        std::cerr << text.toStdString() << std::endl;
        setResponseFailed(1, VexoCore::DTO{{"exception_description", text}}, true);
    }
    sendResponse(QStringLiteral("saPing"), 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
}
} // namespace ServerController
