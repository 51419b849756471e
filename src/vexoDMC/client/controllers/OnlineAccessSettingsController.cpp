/*
 * Joins each item to the list kept under "onlineAccessSettings" and then connects the router's
 * signal; the model maker matters only to the first item, as later ones find the list made.
 */
#include "vexoDMC/client/controllers/OnlineAccessSettingsController.h"

#include "vexoDMC/client/models/OnlineAccessSettingsModel.h"

namespace ClientController
{
OnlineAccessSettingsController::OnlineAccessSettingsController(QQuickItem* parent)
    : ListControllerBase(parent)
{
    useSharedList(QStringLiteral("onlineAccessSettings"),
                  [] {
                      return QSharedPointer<VexoModel::ModelBase>(
                          new VexoModelDesktopMedia::OnlineAccessSettingsModel());
                  });
    connectRouter(SIGNAL(onlineAccessSettingsMessage(QString, SpDto)));
}
} // namespace ClientController
