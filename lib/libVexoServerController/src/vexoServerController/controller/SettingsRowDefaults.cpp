/*
 * Gives per-owner settings tables their shared row steps: listing users, creating a missing
 * default row, steering an update to the requester's row and loading that row. Each step finds the
 * row by setting "rstIdOwner" on a model and calling getByUnique, so the model it is given is
 * overwritten.
 */
#include "vexoServerController/controller/SettingsRowDefaults.h"

#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/UserController.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <stdexcept>

namespace ServerController
{
QVariantList SettingsRowDefaults::userIds(VexoCore::DBSimple* db)
{
    UserController users(db);
    QSqlQuery query(db->sqlDb());
    users.dao()->entriesList(&query, QStringList{"id"}, QJsonObject(), 0, QJsonArray(), QString());
    QVariantList ids;
    while (query.next())
        ids.append(query.value(0));
    return ids;
}

void SettingsRowDefaults::ensureRow(ControllerBase& scratch, const QVariant& idOwner, const QString& name)
{
    // The lookup comes first, which makes a repeated call for the same owner harmless: a second
    // run finds the row and returns.
    scratch.model()->setValue("rstIdOwner", idOwner);
    if (scratch.dao()->getByUnique("rstIdOwner"))
        return;
    scratch.model()->populateDefault();
    // Set again after populateDefault, so that the new row carries this owner whatever the
    // defaults put in the column.
    scratch.model()->setValue("rstIdOwner", idOwner);
    try
    {
        // Stored with the caller's transaction when one is open (a new
        // user's rows), at once otherwise.
        scratch.createEntry(false);
    }
    catch (int code)
    {
        throw std::runtime_error(QString("%1. Failed to %2.createEntry.Error code: '%3'. ")
                                     .arg(VEXO_LOCATION, name)
                                     .arg(code)
                                     .toStdString());
    }
}

bool SettingsRowDefaults::pinUpdateToOwnRow(ControllerBase& controller, ControllerBase& scratch)
{
    // The lookup runs on scratch, so controller's own model is not filled with the stored row.
    // Only the id is carried over, into both the request and the model. On false neither has been
    // touched.
    scratch.model()->setValue("rstIdOwner", controller.idOwner());
    if (!scratch.dao()->getByUnique("rstIdOwner"))
        return false;
    const QVariant id = scratch.model()->idValue();
    controller.appendRequestParams(
        VexoCore::DTO{{"values", QJsonObject{{"id", QJsonValue::fromVariant(id)}}}});
    controller.model()->setIdValue(id);
    return true;
}

bool SettingsRowDefaults::loadOwnRow(ControllerBase& controller, const QString& where)
{
    controller.model()->setValue("rstIdOwner", controller.idOwner());
    if (controller.dao()->getByUnique("rstIdOwner"))
        return true;
    VexoCore::Log::error(controller.logName(), QString("%1. Failed to dao()->getByUnique.Model dump: '%2'")
                                                   .arg(where, controller.model()->dumpFieldsToString()));
    return false;
}
} // namespace ServerController
