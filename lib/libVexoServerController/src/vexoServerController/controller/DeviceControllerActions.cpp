// The device controller's own actions: the device count, the device test and
// the removal of a user's devices.
#include "vexoServerController/controller/DeviceController.h"

#include "vexoServerController/controller/ProgramServices.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QSqlQuery>
#include <stdexcept>

namespace ServerController
{
bool DeviceController::execAction(const QString& action)
{
    if (baseActionsExecutor(action))
        return true;
    if (action == QLatin1String("trDeviceCount"))
    {
        VexoCore::Log::debug(logName(), QStringLiteral("trDeviceCounttrDeviceCounttrDeviceCount"));
        handleTrDeviceCount();
        return true;
    }
    if (action == QLatin1String("trTest"))
    {
        handleTrTest();
        return true;
    }
    if (action == QLatin1String("trCleanUserData"))
    {
        handleTrCleanUserData();
        return true;
    }
    return false;
}

void DeviceController::handleTrDeviceCount()
{
    ActionHandlerTrInfoControllerHelper::runGuarded(
        VEXO_LOCATION, QStringLiteral("saDeviceCount"), MULTICAST_SR_NONE, QList<QVariant>(), true,
        [this]
        {
            bool isNumber = false;
            qlonglong type =
                requestParamValue("values").toObject().value("deviceType").toVariant().toLongLong(&isNumber);
            if (!isNumber)
                type = 0;
            QSqlQuery query = db()->execSelect(
                "SELECT COUNT (*) AS row_count FROM device WHERE rstIdDeviceType=:type", {{":type", type}});
            if (!query.next())
                throw std::runtime_error("The device count gave no row.");
            setResponseOk(VexoCore::DTO{{"entry", QJsonObject{{"row_count", query.value(0).toString()}}}});
        });
}

void DeviceController::handleTrTest()
{
    ActionHandlerTrInfoControllerHelper::runGuarded(
        VEXO_LOCATION, QStringLiteral("saTest"), MULTICAST_SR_NONE, QList<QVariant>(), true,
        [this]
        {
            const QString source = requestParamValue("values").toObject().value("source").toString();
            ProgramServices::installed()->testCameraSource(source, TestOpenTimeoutMs);
            setResponseOk(VexoCore::DTO());
        });
}

void DeviceController::handleTrCleanUserData()
{
    ActionHandlerTrInfoControllerHelper::runGuarded(VEXO_LOCATION, QStringLiteral("saCleanUserData"),
                                                    MULTICAST_SR_NONE, QList<QVariant>(), true,
                                                    [this]
                                                    {
                                                        if (idOwner().toLongLong() == AdminOwnerId)
                                                            throw 14000;
                                                        for (const QVariant& id : ownDeviceIds(idOwner()))
                                                            removeOwnDevice(id);
                                                        setResponseOk(VexoCore::DTO());
                                                    });
}

QVariantList DeviceController::ownDeviceIds(const QVariant& owner)
{
    QSqlQuery query =
        db()->execSelect("SELECT id FROM device WHERE rstIdOwner = :owner AND id > 1 ORDER BY id",
                         {{":owner", owner.toLongLong()}});
    QVariantList ids;
    while (query.next())
        ids.append(query.value(0));
    return ids;
}

void DeviceController::removeOwnDevice(const QVariant& id)
{
    model()->setIdValue(id);
    model()->setValue("rstIdOwner", idOwner());
    removeEntry(true);
    multicastSrRemoved({sign()}, id);
}
} // namespace ServerController
