#include "vexoServerController/controller/DevicePasswordController.h"

#include "vexoCore/SecretMask.h"
#include "vexoModel/model/DevicePasswordModel.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ServerController
{
const QString DevicePasswordController::PasswordMask = QString::fromLatin1(VexoCore::SecretMask::Mask);

namespace
{
const QString PasswordKey = QStringLiteral("password");

QJsonObject maskedRow(QJsonObject row)
{
    if (row.contains(PasswordKey) && !row.value(PasswordKey).toString().isEmpty())
        row.insert(PasswordKey, DevicePasswordController::PasswordMask);
    return row;
}
} // namespace

DevicePasswordController::DevicePasswordController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::DevicePasswordModel()),
          db),
      ActionHandlerTrGetListControllerHelper(this), ActionHandlerTrCreateControllerHelper(this),
      ActionHandlerTrInfoControllerHelper(this), ActionHandlerTrUpdateControllerHelper(this),
      ActionHandlerTrRemoveControllerHelper(this)
{
    setControllerName("devicePassword");
}

void DevicePasswordController::handleTrGetList()
{
    if (!refuseUnlessAdmin(ActionHandlerTrGetListControllerHelper::saFn))
        ActionHandlerTrGetListControllerHelper::handleTrGetList();
}

void DevicePasswordController::handleTrCreate()
{
    if (!refuseUnlessAdmin(ActionHandlerTrCreateControllerHelper::saFn))
        ActionHandlerTrCreateControllerHelper::handleTrCreate();
}

void DevicePasswordController::handleTrInfo()
{
    if (!refuseUnlessAdmin(ActionHandlerTrInfoControllerHelper::saFn))
        ActionHandlerTrInfoControllerHelper::handleTrInfo();
}

void DevicePasswordController::handleTrUpdate()
{
    if (!refuseUnlessAdmin(ActionHandlerTrUpdateControllerHelper::saFn))
        ActionHandlerTrUpdateControllerHelper::handleTrUpdate();
}

void DevicePasswordController::handleTrRemove()
{
    if (!refuseUnlessAdmin(ActionHandlerTrRemoveControllerHelper::saFn))
        ActionHandlerTrRemoveControllerHelper::handleTrRemove();
}

void DevicePasswordController::updateEntry(const bool& commit)
{
    // A client edits what it was shown: the mask stands for the stored password.
    QJsonObject values = requestParamValue("values").toObject();
    if (values.value(PasswordKey).toString() == PasswordMask)
    {
        values.remove(PasswordKey);
        setRequestParamsValue("values", values);
    }
    ControllerBase::updateEntry(commit);
}

void DevicePasswordController::maskAnswer(VexoCore::DTO& answer) const
{
    if (answer.contains("entry") && answer.value("entry").isObject())
        answer.insert("entry", maskedRow(answer.value("entry").toObject()));
    if (answer.value("entries").isArray())
    {
        QJsonArray rows;
        for (const QJsonValue& row : answer.value("entries").toArray())
            rows.append(row.isObject() ? QJsonValue(maskedRow(row.toObject())) : row);
        answer.insert("entries", rows);
    }
    // The echo of the request shows no password either.
    QJsonObject request = answer.value("requestParams").toObject();
    if (request.value("values").isObject())
    {
        request.insert("values", maskedRow(request.value("values").toObject()));
        answer.insert("requestParams", request);
    }
}
} // namespace ServerController
