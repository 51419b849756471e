/*
 * Describes the owner table by filling the base model with fields and indexes in the constructor.
 * The table names are read from static members of ModelBase at that moment, so they have to be set
 * before an instance is built.
 */
#include "vexoModel/model/OwnerBaseModel.h"

#include <QObject>

namespace VexoModel
{
OwnerBaseModel::OwnerBaseModel() : VexoModel::ModelBase()
{
    setTblName(_tnOwner);
    // Deleting a group row deletes its owners too. The default of 1 points at the system row that
    // createSysRecords writes.
    addField("rstIdGroup",
             FieldDescr(FieldProprties::ForeignKey, ModelBase::tnGroup(), QString())
                 .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                                 SqlFldType::BigInt, true, 1));
    addField("sign", FieldDescr(FieldProprties::Unique | FieldProprties::NotUpdated, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral("n/a"))
                         .setName(QObject::tr("Sign")));
    // Nullable and without a default, so an owner row can exist with no password set.
    addField("pwd", FieldDescr(FieldProprties::NotUpdated | FieldProprties::Hidden, QString(), QString())
                        .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                        .setName(QObject::tr("Password")));
    addField("blocked", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::Bool, true, false)
                            .setName(QObject::tr("Blocked")));
    addField("passCheckVer", FieldDescr(FieldProprties::Plain, QString(), QString())
                                 .setSimpleSqlDescr(SqlFldType::Bool, true, false)
                                 .setName(QObject::tr("Pass checking new ver.")));
    addField("innerNote", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                              .setName(QObject::tr("Inner note")));
    // Comes on top of the uniqueness of sign alone; this pair is not declared UNIQUE.
    appendTblIndex({"sign", "pwd"});
    appendTblIndex({"blocked"});
}
} // namespace VexoModel
