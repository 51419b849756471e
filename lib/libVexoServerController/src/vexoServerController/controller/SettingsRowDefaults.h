#pragma once
// Steps shared by the per-owner settings tables ("telegramSettings",
// "youtubeSettings"): at start-up every user (the protected row 1 aside) gets
// a row of the table's column defaults when it has none; an update always
// goes to the requester's own row. Static only; on the thread and connection
// of the controllers it is given.
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace VexoCore
{
class DBSimple;
}

namespace ServerController
{
class ControllerBase;

class SettingsRowDefaults
{
public:
    // The ids of every users row but the protected row 1.
    static QVariantList userIds(VexoCore::DBSimple* db);
    // Makes the owner's row on scratch (a controller of the settings table)
    // unless it exists, within the connection's open transaction if there
    // is one (committed by its owner); a failed insert throws std::runtime_error
    // "<where>. Failed to <name>.createEntry.Error code: '<code>'. ".
    static void ensureRow(ControllerBase& scratch, const QVariant& idOwner, const QString& name);
    // Points the update request of controller at its requester's own row,
    // whatever "id" the client sent: looks the row up on scratch (a
    // controller of the same table) and sets its id in the request's
    // "values" and on controller's model. False when the requester has none.
    static bool pinUpdateToOwnRow(ControllerBase& controller, ControllerBase& scratch);
    // Loads the requester's own row into controller's model. When there is
    // none, logs "<where>. Failed to dao()->getByUnique.Model dump: '...'" and
    // returns false.
    static bool loadOwnRow(ControllerBase& controller, const QString& where);
};
} // namespace ServerController
