// The device controller's own actions: the device count, the device test and
// the removal of a user's devices and their copy of the administrator's.
#include "vexoServerController/controller/DeviceController.h"

#include "vexoServerController/controller/DeviceSourceCheck.h"
#include "vexoServerController/controller/ProgramServices.h"
#include "vexoServerController/controller/RequestWorkCaps.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SecretMask.h"

#include <QSqlQuery>
#include <stdexcept>

namespace ServerController
{
bool DeviceController::execAction(const QString& action)
{
    if (baseActionsExecutor(action))
        return true;
    if (action == QLatin1String("trGetSDP"))
    {
        handleTrGetSDP();
        return true;
    }
    if (action == QLatin1String("trGetSDPP2P"))
    {
        handleTrGetSDPP2P();
        return true;
    }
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
    if (action == QLatin1String("trSyncData"))
    {
        handleTrSyncData();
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
            // The requester's own rows only: how many cameras other owners
            // have is not this user's to know.
            QSqlQuery query = db()->execSelect(
                "SELECT COUNT (*) AS row_count FROM device WHERE rstIdDeviceType=:type AND rstIdOwner=:owner",
                {{":type", type}, {":owner", idOwner()}});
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
            // Cameras speak rtsp and rtsps; a test of a web address makes
            // the server fetch it, which only the administrator may ask for.
            // The very text the reader gets is checked, before anything opens
            // (an empty source opens nothing).
            if (!source.isEmpty() && !DeviceSourceCheck::isTestable(source, requesterIsAdmin()))
                throw NotAllowedCode;
            auto slot = RequestWorkCaps::take(RequestWorkCaps::Kind::DeviceTest, idOwner());
            if (!slot)
                throw NotAllowedCode;
            ProgramServices::installed()->testCameraSource(source, TestOpenTimeoutMs, std::move(slot));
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

void DeviceController::handleTrSyncData()
{
    ActionHandlerTrInfoControllerHelper::runGuarded(
        VEXO_LOCATION, QStringLiteral("saSyncData"), MULTICAST_SR_NONE, QList<QVariant>(), true,
        [this]
        {
            if (idOwner().toLongLong() == AdminOwnerId)
                throw 14000;
            // The administrator's rows, ascending; of several with one source the last one counts.
            QList<QMap<QString, QVariant>> adminRows;
            QHash<QString, int> lastOfSource;
            for (const QVariant& id : ownDeviceIds(AdminOwnerId))
            {
                DeviceController source(db());
                if (!source.dao()->getByStrictID(id))
                    continue;
                adminRows.append(source.model()->dumpFields());
                // A copy holds the camera's password masked: another owner's
                // secret never lies in a row of the user's (the camera's
                // pipeline, which records the copy too, reads the real one).
                QMap<QString, QVariant>& row = adminRows.last();
                row.insert("source", VexoCore::SecretMask::maskUrlPassword(row.value("source").toString()));
                lastOfSource.insert(row.value("source").toString(), adminRows.size() - 1);
            }
            // The requester's rows by source; one row per source is kept.
            QHash<QString, QVariant> ownBySource;
            QVariantList surplus;
            for (const QVariant& id : ownDeviceIds(idOwner()))
            {
                DeviceController own(db());
                if (!own.dao()->getByStrictID(id))
                    continue;
                const QString source = own.model()->value("source").toString();
                if (!lastOfSource.contains(source) || ownBySource.contains(source))
                    surplus.append(id);
                else
                    ownBySource.insert(source, id);
            }
            for (const QVariant& id : surplus)
                removeOwnDevice(id);
            for (int i = 0; i < adminRows.size(); ++i)
            {
                const QString source = adminRows[i].value("source").toString();
                if (lastOfSource.value(source) == i)
                    syncOwnDevice(adminRows[i], ownBySource.value(source));
            }
            setResponseOk(VexoCore::DTO());
        });
}

void DeviceController::syncOwnDevice(const QMap<QString, QVariant>& adminRow, const QVariant& ownId)
{
    // Fields of a row that are not the device's settings (each row has its own "uid").
    static const QStringList notCopied{
        "id", "uid", "rstIdOwner", "ctxProducerKey", "rtpSenderConsumerKey", "dtInsert", "dtUpdate"};
    DeviceController target(db());
    target.setIdOwner(idOwner());
    target.setSign(sign());
    if (ownId.isNull() || !ownId.isValid())
    {
        auto row = target.model();
        row->populateDefault();
        row->populateFieldsList(adminRow);
        row->setIdValue(QVariant());
        row->setValue("rstIdOwner", idOwner());
        row->setValue("ctxProducerKey", QString());
        row->setValue("rtpSenderConsumerKey", QString());
        target.createEntry(true);
        multicastSrInserted({sign()});
        return;
    }
    if (!target.dao()->getByStrictID(ownId))
        throw 5;
    const QMap<QString, QVariant> stored = target.model()->dumpFields();
    QJsonObject values;
    for (auto it = adminRow.constBegin(); it != adminRow.constEnd(); ++it)
        if (!notCopied.contains(it.key()) && stored.value(it.key()).toString() != it.value().toString())
            values.insert(it.key(), QJsonValue::fromVariant(it.value()));
    if (values.isEmpty())
        return;
    values.insert("id", QJsonValue::fromVariant(ownId));
    target.setRequestParamsValue("values", values);
    target.updateEntry(true);
    multicastSrUpdated({sign()});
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

void DeviceController::removeDevicesOf(const QVariant& owner)
{
    for (const QVariant& id : ownDeviceIds(owner))
        removeDeviceOf(id, owner);
}

void DeviceController::removeDeviceOf(const QVariant& id, const QVariant& owner)
{
    model()->setIdValue(id);
    model()->setValue("rstIdOwner", owner);
    removeEntry(true);
}

void DeviceController::removeOwnDevice(const QVariant& id)
{
    removeDeviceOf(id, idOwner());
    multicastSrRemoved({sign()}, id);
}
} // namespace ServerController
