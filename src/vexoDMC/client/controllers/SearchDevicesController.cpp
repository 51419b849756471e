#include "vexoDMC/client/controllers/SearchDevicesController.h"

#include "vexoModel/model/SearchDevicesModel.h"

namespace ClientController
{
SearchDevicesController::SearchDevicesController(QQuickItem* parent) : ListControllerBase(parent)
{
    useOwnList(
        QStringLiteral("searchDevices"),
        [] { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::SearchDevicesModel()); });
    connectRouter(SIGNAL(searchDevicesMessage(QString, SpDto)));
}

void SearchDevicesController::trSearch(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trSearch"), mapParams);
}

bool SearchDevicesController::processMessage(const QString& action, SpDto message)
{
    if (ListControllerBase::processMessage(action, message))
        return true;
    if (action == QLatin1String("saSearch"))
        emit saSearch(*message);
    else if (action == QLatin1String("srSearch"))
        emit srSearch(*message);
    else
        return false;
    return true;
}
} // namespace ClientController
