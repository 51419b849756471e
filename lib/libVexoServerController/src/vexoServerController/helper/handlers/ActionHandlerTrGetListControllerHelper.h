#pragma once
// Generic "trGetList": checks "order" and "where" against the model and the
// filter language, runs the list query (with globalEndWhereCondition, which
// controllers set to scope the list) and answers "saGetList" with the rows,
// hidden fields left out. Controller's thread only.
#include "vexoServerController/helper/handlers/ActionHandlerBaseControllerHelper.h"

#include <QJsonObject>

namespace ServerController
{
class ActionHandlerTrGetListControllerHelper : public ActionHandlerBaseControllerHelper
{
public:
    static const QString saFn;

    explicit ActionHandlerTrGetListControllerHelper(ControllerBase* const controller)
        : ActionHandlerBaseControllerHelper(controller)
    {
    }
    ~ActionHandlerTrGetListControllerHelper() override = default;

    virtual void handleTrGetList();

    QString globalEndWhereCondition() const { return _globalEndWhereCondition; }
    void setGlobalEndWhereCondition(const QString& condition) { _globalEndWhereCondition = condition; }

    // Scopes the list to the requester: rows whose "rstIdOwner" is the
    // controller's owner id, or, for rows that name a device in
    // deviceIdColumn, rows of the requester's own devices. A controller
    // without a numeric owner id lists nothing.
    void setOwnerEndWhereCondition();
    void setOwnDevicesEndWhereCondition(const QString& deviceIdColumn);

private:
    void testOrderJsonObjectOnInjection(const QJsonObject& order) const;

    QString _globalEndWhereCondition;
};
} // namespace ServerController
