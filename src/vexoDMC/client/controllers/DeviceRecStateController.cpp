/*
 * Attaches each item to the common deviceRecState list through a proxy of its own, then subscribes
 * it to the router's messages of that name.
 */
#include "vexoDMC/client/controllers/DeviceRecStateController.h"

#include "vexoModel/model/DeviceRecStateModel.h"

namespace ClientController
{
DeviceRecStateController::DeviceRecStateController(QQuickItem* parent) : ListControllerBase(parent)
{
    useSharedList(
        QStringLiteral("deviceRecState"), []
        { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::DeviceRecStateModel()); });
    connectRouter(SIGNAL(deviceRecStateMessage(QString, SpDto)));
}
} // namespace ClientController
