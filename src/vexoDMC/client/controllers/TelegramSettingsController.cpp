/*
 * Attaches each item to the list kept under "telegramSettings", whose model is made on first use
 * only, and connects the item to the router's telegramSettingsMessage signal.
 */
#include "vexoDMC/client/controllers/TelegramSettingsController.h"

#include "vexoModel/model/TelegramSettingsModel.h"

namespace ClientController
{
TelegramSettingsController::TelegramSettingsController(QQuickItem* parent) : ListControllerBase(parent)
{
    useSharedList(
        QStringLiteral("telegramSettings"), []
        { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::TelegramSettingsModel()); });
    connectRouter(SIGNAL(telegramSettingsMessage(QString, SpDto)));
}
} // namespace ClientController
