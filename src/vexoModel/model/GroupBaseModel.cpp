/*
 * Describes the user group table, whose name is taken from ModelBase at run time.
 */
#include "vexoModel/model/GroupBaseModel.h"

#include <QObject>

namespace VexoModel
{
GroupBaseModel::GroupBaseModel() : VexoModel::ModelBase()
{
    // Copied at construction, so ModelBase::init has to run before a group model is built.
    setTblName(_tnGroup);
    addField("name", FieldDescr(FieldProprties::Unique, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral("n/a"))
                         .setName(QObject::tr("Name")));
    addField("description", FieldDescr(FieldProprties::Plain, QString(), QString())
                                .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                                .setName(QObject::tr("Description")));
}
} // namespace VexoModel
