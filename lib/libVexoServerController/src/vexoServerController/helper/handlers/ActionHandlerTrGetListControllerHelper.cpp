/*
 * Answers a list request by checking the client's filter and order, running one query and copying
 * its rows into a JSON array. The client's conditions are combined with an end condition kept in
 * the helper, which a controller sets before the handler runs. Both scope setters assign that same
 * string, so the last call wins and replaces what was set before.
 */
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"

#include "vexoServerController/controller/ControllerBase.h"

#include "vexoCore/Location.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

namespace ServerController
{
const QString ActionHandlerTrGetListControllerHelper::saFn = QStringLiteral("saGetList");

void ActionHandlerTrGetListControllerHelper::handleTrGetList()
{
    runGuarded(VEXO_LOCATION, saFn, ControllerBase::MULTICAST_SR_NONE, QList<QVariant>(), true,
               [this]
               {
                   // A missing or non-object "order" becomes an empty object, and a missing
                   // "where" an empty array, so the order loop below has nothing to reject.
                   const QJsonObject order = _controller->requestParamValue("order").toObject();
                   const QJsonArray where = _controller->requestParamValue("where").toArray();
                   // Comparing or sorting by a value the answers mask would
                   // read it back, one guess at a time: refused for everyone.
                   if (_controller->dao()->filterNamesSecret(where, order))
                       throw int(ControllerBase::NotAllowedCode);
                   // The checks have to precede entriesList, which receives order and where for
                   // the query. What they throw leaves the lambda before the query runs, and
                   // runGuarded answers it.
                   testOrderJsonObjectOnInjection(order);
                   _controller->dao()->checkJsonOrder(order); // hidden fields cannot order a list either
                   _controller->dao()->checkJsonWhere(where);

                   auto model = _controller->model();
                   QSqlQuery query(_controller->db()->sqlDb());
                   _controller->dao()->entriesList(&query, QStringList(), order, model->limit(), where,
                                                   _globalEndWhereCondition);
                   QJsonArray entries;
                   while (query.next())
                   {
                       // One model object is reused for every row, so its fields are copied into a
                       // fresh DTO before the next pass overwrites them. After the loop the model
                       // holds the last row read, not the request's values.
                       model->populateFieldsList(query, false);
                       VexoCore::DTO row;
                       model->appendFieldListToDto(row, false);
                       entries.append(QJsonObject(row));
                   }
                   // A query without rows still succeeds, with an empty "entries" array.
                   _controller->setResponseOk(VexoCore::DTO{{"entries", entries}});
               });
}

namespace
{
// The owner id as a number for the SQL text; none when it is not one.
bool ownerNumber(const ControllerBase* controller, qlonglong& owner)
{
    bool ok = false;
    // The conversion sets ok to false for text such as "abc" or an empty id, and the callers then
    // choose a condition that matches nothing.
    owner = controller->idOwner().toLongLong(&ok);
    return ok;
}
} // namespace

void ActionHandlerTrGetListControllerHelper::setOwnerEndWhereCondition()
{
    qlonglong owner = 0;
    // For table "camera" and owner 7 this gives " AND camera.rstIdOwner=7". The text starts with
    // AND, so it has to follow another condition in the query.
    _globalEndWhereCondition =
        ownerNumber(_controller, owner)
            ? QString(" AND %1.rstIdOwner=%2").arg(_controller->model()->tableName()).arg(owner)
            : QStringLiteral(" AND 1=0");
}

void ActionHandlerTrGetListControllerHelper::setOwnDevicesEndWhereCondition(const QString& deviceIdColumn)
{
    qlonglong owner = 0;
    // The two-argument arg() fills %1 and %2 together and the next one fills %3. The column name
    // goes into the SQL as it stands, so it must be a real column of the model's table.
    _globalEndWhereCondition = ownerNumber(_controller, owner)
                                   ? QString(" AND %1.%2 IN (SELECT id FROM device WHERE rstIdOwner=%3)")
                                         .arg(_controller->model()->tableName(), deviceIdColumn)
                                         .arg(owner)
                                   : QStringLiteral(" AND 1=0");
}

void ActionHandlerTrGetListControllerHelper::testOrderJsonObjectOnInjection(const QJsonObject& order) const
{
    auto model = _controller->model();
    for (auto it = order.constBegin(); it != order.constEnd(); ++it)
    {
        // Case does not matter: "desc" passes as "DESC". A value that is not a string, such as 1,
        // turns into an empty string and is refused.
        const QString value = it.value().toString().toUpper();
        if (value != QLatin1String("ASC") && value != QLatin1String("DESC"))
            throw std::runtime_error(
                QString("%1, order value of field '%2' is out of set [ASC, DESC]. Value: '%3'")
                    .arg(VEXO_LOCATION, it.key(), value)
                    .toStdString());
        if (!model->hasField(it.key()))
            throw std::runtime_error(QString("%1, field '%2' is absent table: '%3'")
                                         .arg(VEXO_LOCATION, it.key(), model->tableName())
                                         .toStdString());
    }
}
} // namespace ServerController
