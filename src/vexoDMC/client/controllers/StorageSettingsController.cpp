/*
 * Attaches each item to the list kept under "storageSettings", whose model is made on first use
 * only, and connects the item to the router's storageSettingsMessage signal.
 */
#include "vexoDMC/client/controllers/StorageSettingsController.h"

#include "vexoModel/model/StorageSettingsModel.h"

namespace ClientController
{
StorageSettingsController::StorageSettingsController(QQuickItem* parent) : ListControllerBase(parent)
{
    useSharedList(
        QStringLiteral("storageSettings"), []
        { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::StorageSettingsModel()); });
    connectRouter(SIGNAL(storageSettingsMessage(QString, SpDto)));
}
} // namespace ClientController
