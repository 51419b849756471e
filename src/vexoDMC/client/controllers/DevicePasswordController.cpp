/*
 * Gives each item a private list of device passwords with its own proxy, then subscribes it to the
 * router's devicePassword messages; ListControllerBase does the rest.
 */
#include "vexoDMC/client/controllers/DevicePasswordController.h"

#include "vexoModel/model/DevicePasswordModel.h"

namespace ClientController
{
DevicePasswordController::DevicePasswordController(QQuickItem* parent) : ListControllerBase(parent)
{
    useOwnList(
        QStringLiteral("devicePassword"), []
        { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::DevicePasswordModel()); });
    connectRouter(SIGNAL(devicePasswordMessage(QString, SpDto)));
}
} // namespace ClientController
