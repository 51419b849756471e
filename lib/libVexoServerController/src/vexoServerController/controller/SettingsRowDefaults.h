#pragma once
// Start-up step shared by the per-owner settings tables ("telegramSettings",
// "youtubeSettings"): every user (the protected row 1 aside) gets a row of
// the table's column defaults when it has none. Static only; main thread at
// start-up, on the connection of the controllers it is given.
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
    // unless it exists; a failed insert throws std::runtime_error
    // "<where>. Failed to <name>.createEntry.Error code: '<code>'. ".
    static void ensureRow(ControllerBase& scratch, const QVariant& idOwner, const QString& name);
};
} // namespace ServerController
