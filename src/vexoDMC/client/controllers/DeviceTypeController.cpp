/*
 * Attaches each item to the common deviceType list through a proxy of its own, then subscribes it
 * to the router's deviceType messages.
 */
#include "vexoDMC/client/controllers/DeviceTypeController.h"

#include "vexoModel/model/DeviceTypeModel.h"

namespace ClientController
{
DeviceTypeController::DeviceTypeController(QQuickItem* parent) : ListControllerBase(parent)
{
    useSharedList(
        QStringLiteral("deviceType"),
        [] { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::DeviceTypeModel()); });
    connectRouter(SIGNAL(deviceTypeMessage(QString, SpDto)));
}
} // namespace ClientController
