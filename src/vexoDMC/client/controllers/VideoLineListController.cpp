/*
 * Gives each item its own list under an empty controller name and connects no router signal, so
 * the constructor needs no router.
 */
#include "vexoDMC/client/controllers/VideoLineListController.h"

#include "vexoDMC/client/models/VideoLineListModel.h"

namespace ClientController
{
VideoLineListController::VideoLineListController(QQuickItem* parent) : ListControllerBase(parent)
{
    useOwnList(
        QString(),
        [] { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::VideoLineListModel()); });
}
} // namespace ClientController
