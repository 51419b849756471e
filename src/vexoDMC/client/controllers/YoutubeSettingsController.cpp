/*
 * Binds the controller to the list shared under "youtubeSettings", with a factory for its record,
 * and to its router signal, named as text that Qt matches only at run time.
 */
#include "vexoDMC/client/controllers/YoutubeSettingsController.h"

#include "vexoModel/model/YoutubeSettingsModel.h"

namespace ClientController
{
YoutubeSettingsController::YoutubeSettingsController(QQuickItem* parent) : ListControllerBase(parent)
{
    useSharedList(
        QStringLiteral("youtubeSettings"), []
        { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::YoutubeSettingsModel()); });
    connectRouter(SIGNAL(youtubeSettingsMessage(QString, SpDto)));
}
} // namespace ClientController
