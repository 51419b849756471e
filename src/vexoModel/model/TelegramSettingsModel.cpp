/*
 * Describes the "telegramSettings" table: the account and its group, the progress of linking it,
 * and the proxy to connect through. As with the storage settings, an owner has at most one row,
 * but this class seeds none, so a reader has to be ready for an owner without one. The constructor
 * only declares fields; the linking itself is driven by code that reads and writes them.
 */
#include "vexoModel/model/TelegramSettingsModel.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::ModelBase;

// The order of the bases matters: the helper needs a built ModelBase, and the body needs the
// "rstIdOwner" field that the helper adds.
TelegramSettingsModel::TelegramSettingsModel()
    : SettingsBaseModel(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    setTblName(QStringLiteral("telegramSettings"));
    // Turns the helper's plain reference into a limit of one row per owner; saving settings a
    // second time therefore has to update the row, as another insert for that owner would be
    // refused.
    getFieldDescr("rstIdOwner").appendFieldProperties(FieldProprties::Unique);
    addField("phone", FieldDescr(FieldProprties::Plain, QString(), QString())
                          .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral(""))
                          .setName(QStringLiteral("Phone")));
    // Marked Secret where its neighbours are Plain; keep the property when editing this
    // definition, as it is all that sets the field apart here.
    addField("code", FieldDescr(FieldProprties::Secret, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral(""))
                         .setName(QStringLiteral("Code")));
    addField("enabled", FieldDescr(FieldProprties::Plain, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::Bool, false, false)
                            .setName(QStringLiteral("Enabled")));
    addField("groupName", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral(""))
                              .setName(QStringLiteral("Group name")));
    // Not the same as isLinking below: the two names differ by a few letters and both fields start
    // as false, so a mix-up would not show at first.
    addField("isLink", FieldDescr(FieldProprties::Plain, QString(), QString())
                           .setSimpleSqlDescr(SqlFldType::Bool, false, false)
                           .setName(QStringLiteral("Is link")));
    // The default is the text "n/a", so a test for an empty or null status does not find a row
    // that has had no status yet.
    addField("status", FieldDescr(FieldProprties::Plain, QString(), QString())
                           .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("n/a"))
                           .setName(QStringLiteral("status")));
    // This field and the ones after it have no setName, unlike those above. With isLinking and
    // isCodeChecking it forms three separate flags; nothing in this class keeps two of them from
    // being true at once, so the code that moves from one step to the next has to clear the old
    // flag.
    addField("isNeedToConfirmCode", FieldDescr(FieldProprties::Plain, QString(), QString())
                                        .setSimpleSqlDescr(SqlFldType::Bool, false, false));
    // Stored like any Plain field: if the program ends in the middle of linking, the row still
    // says true at the next start until something resets it.
    addField("isLinking", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Bool, false, false));
    addField("isCodeChecking", FieldDescr(FieldProprties::Plain, QString(), QString())
                                   .setSimpleSqlDescr(SqlFldType::Bool, false, false));
    addField("ip", FieldDescr(FieldProprties::Plain, QString(), QString())
                       .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
    addField("port", FieldDescr(FieldProprties::Plain, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Integer, false, QStringLiteral("")));
    addField("protocol", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
    addField("proxyLogin", FieldDescr(FieldProprties::Plain, QString(), QString())
                               .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
    addField("proxyPass", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
    addField("forWhiteUpdate", FieldDescr(FieldProprties::Plain, QString(), QString())
                                   .setSimpleSqlDescr(SqlFldType::Bool, false, false));
}
} // namespace VexoModelDesktopMedia
