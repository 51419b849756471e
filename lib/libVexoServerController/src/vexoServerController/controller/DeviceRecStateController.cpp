#include "vexoServerController/controller/DeviceRecStateController.h"

#include "vexoServerController/controller/UserController.h"

#include "vexoModel/model/DeviceRecStateModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <set>

namespace ServerController
{
DeviceRecStateController::DeviceRecStateController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::DeviceRecStateModel()),
          db),
      ActionHandlerTrGetListControllerHelper(this)
{
    setControllerName("deviceRecState");
}

void DeviceRecStateController::handleTrGetList()
{
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}

void DeviceRecStateController::setRecStateRecorded(const QVariant& deviceId)
{
    const auto condition = [](const QString& role, const QJsonValue& value) {
        return QJsonObject{{"role", role}, {"operation", "="}, {"value", value}, {"condition", "and"}};
    };
    const QJsonArray where{
        QJsonObject{{"condition", "and"},
                    {"expressions", QJsonArray{condition("rstIDDevice", QJsonValue::fromVariant(deviceId)),
                                               condition("recState", "recording")}}}};
    QSqlQuery rows(db()->sqlDb());
    dao()->entriesList(&rows, QStringList{"id", "rstIdOwner"}, QJsonObject(), 0, where, QString());
    QList<QPair<QVariant, quint64>> recording;
    while (rows.next())
        recording.append({rows.value("id"), rows.value("rstIdOwner").toULongLong()});

    DeviceRecStateController writer(db());
    std::set<quint64> owners;
    for (const auto& row : recording)
    {
        if (!writer.dao()->getByStrictID(row.first))
            continue;
        writer.appendRequestParams(VexoCore::DTO{{"values", QJsonObject{{"recState", "recorded"}}}});
        writer.updateEntry(true);
        owners.insert(row.second);
    }

    UserController users(db());
    QList<QVariant> signs;
    for (const quint64 owner : owners)
        if (users.dao()->getByStrictID(owner))
            signs.append(users.model()->value("sign"));
    writer.setUseThreadSendMode(false);
    writer.multicastSrUpdated(signs);
}
} // namespace ServerController
