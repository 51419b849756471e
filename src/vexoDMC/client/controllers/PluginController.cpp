/*
 * Gives each item its own list over a new PluginModel, so items share no rows, and connects the
 * router's pluginMessage signal.
 */
#include "vexoDMC/client/controllers/PluginController.h"

#include "vexoModel/model/PluginModel.h"

namespace ClientController
{
PluginController::PluginController(QQuickItem* parent) : ListControllerBase(parent)
{
    useOwnList(QStringLiteral("plugin"),
               [] { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::PluginModel()); });
    connectRouter(SIGNAL(pluginMessage(QString, SpDto)));
}
} // namespace ClientController
