/*
 * Gives each item a private archive list with its own proxy, then subscribes it to the router's
 * archive messages; ListControllerBase does the rest.
 */
#include "vexoDMC/client/controllers/ArchiveController.h"

#include "vexoModel/model/ArchiveModel.h"

namespace ClientController
{
ArchiveController::ArchiveController(QQuickItem* parent) : ListControllerBase(parent)
{
    useOwnList(QStringLiteral("archive"), []
               { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::ArchiveModel()); });
    connectRouter(SIGNAL(archiveMessage(QString, SpDto)));
}
} // namespace ClientController
