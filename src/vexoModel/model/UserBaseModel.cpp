/*
 * Adds a person's names and the name of the user's group to the owner model. The names are columns
 * of the user's own row, while the group's name is only read through a join.
 */
#include "vexoModel/model/UserBaseModel.h"

#include <QObject>

namespace VexoModel
{
UserBaseModel::UserBaseModel() : OwnerBaseModel()
{
    addField("firstName", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                              .setName(QObject::tr("First name")));
    addField("middleName", FieldDescr(FieldProprties::Plain, QString(), QString())
                               .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                               .setName(QObject::tr("Middle name")));
    addField("lastName", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                             .setName(QObject::tr("Last name")));
    // Taken from the column "name" of "userGroup", so it has no SQL type of its own, and a renamed
    // group shows under its new name when users are next read. The table name is a literal here
    // and must match the one the group model uses.
    addField("groupName",
             FieldDescr(FieldProprties::JoinedValue, QStringLiteral("userGroup"), QStringLiteral("name"))
                 .setName(QObject::tr("Group")));
}
} // namespace VexoModel
