/*
 * Gives each item a private image list with its own proxy, then subscribes it to the router's
 * image messages.
 */
#include "vexoDMC/client/controllers/ImageController.h"

#include "vexoModel/model/ImageModel.h"

namespace ClientController
{
ImageController::ImageController(QQuickItem* parent) : ListControllerBase(parent)
{
    useOwnList(QStringLiteral("image"),
               [] { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::ImageModel()); });
    connectRouter(SIGNAL(imageMessage(QString, SpDto)));
}
} // namespace ClientController
