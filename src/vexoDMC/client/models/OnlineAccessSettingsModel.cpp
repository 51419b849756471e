/*
 * Describes the record once, in its constructor; the attached-field helper receives this after the
 * SettingsBaseModel part has been built, as the base order demands.
 */
#include "vexoDMC/client/models/OnlineAccessSettingsModel.h"

namespace VexoModelDesktopMedia
{
OnlineAccessSettingsModel::OnlineAccessSettingsModel()
    : SettingsBaseModel(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    setTblName(QStringLiteral("onlineAccessSettings"));
    // One description serves all three text fields, so a change here reaches each.
    for (const char* name : {"login", "password", "authKey"})
        addField(name, FieldDescr(FieldProprties::Plain, QString(), QString())
                           .setSimpleSqlDescr(SqlFldType::Text, false, QString()));
    addField("enabled", FieldDescr(FieldProprties::Plain, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::Bool, true, true));
}
} // namespace VexoModelDesktopMedia
