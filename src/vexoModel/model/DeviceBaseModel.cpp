/*
 * Builds the field list common to camera records. ModelBase contributes id, dtUpdate and dtInsert,
 * the owner helper is attached next, and the body then adds the camera's own fields and three
 * indexes. The table name is left for the derived class to set, as DeviceModel does. Values are
 * read and written later by field name, so a misspelt name in value or setValue throws at run time
 * rather than failing to compile.
 */
#include "vexoModel/model/DeviceBaseModel.h"

#include <QObject>

namespace VexoModel
{
DeviceBaseModel::DeviceBaseModel()
    : VexoModel::ModelBase(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    // The short setRefSqlDescr overload fills in id as the referenced column. Both rules are
    // Cascade, so deleting a device type deletes its devices, and the default 1 points at the row
    // that ModelBase::createSysRecords makes.
    addField("rstIdDeviceType",
             FieldDescr(FieldProprties::ForeignKey | FieldProprties::NotUpdated, QStringLiteral("deviceType"),
                        QString())
                 .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                                 SqlFldType::BigInt, true, 1)
                 .setName(QStringLiteral("Device type")));
    addField("deviceName", FieldDescr(FieldProprties::Plain, QString(), QString())
                               .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral(""))
                               .setName(QStringLiteral("Device name")));
    // With no default and no not-null rule, populateDefault leaves uid as it was; the NewUuid bit
    // only marks the field here.
    addField("uid", FieldDescr(FieldProprties::NewUuid | FieldProprties::NotUpdated, QString(), QString())
                        .setSimpleSqlDescr(SqlFldType::Text, false, QVariant())
                        .setName(QStringLiteral("UID")));
    addField("onvifUID", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Varchar, false, QVariant())
                             .setName(QStringLiteral("onvifUID")));
    addField("source", FieldDescr(FieldProprties::Secret, QString(), QString())
                           .setSimpleSqlDescr(SqlFldType::Varchar, true, QStringLiteral("n/a"))
                           .setName(QStringLiteral("Camera real source")));
    // The detection, recognition and clip switches are not null and default to false, so
    // populateDefault turns them off.
    addField("isDetectMotion", FieldDescr(FieldProprties::Plain, QString(), QString())
                                   .setSimpleSqlDescr(SqlFldType::Bool, true, false)
                                   .setName(QStringLiteral("Detect motion")));
    addField("isDetectObjects", FieldDescr(FieldProprties::Plain, QString(), QString())
                                    .setSimpleSqlDescr(SqlFldType::Bool, true, false)
                                    .setName(QStringLiteral("Detect objects")));
    addField("isDetectCarNumber", FieldDescr(FieldProprties::Plain, QString(), QString())
                                      .setSimpleSqlDescr(SqlFldType::Bool, true, false));
    addField("isRecognizeCarNumber", FieldDescr(FieldProprties::Plain, QString(), QString())
                                         .setSimpleSqlDescr(SqlFldType::Bool, true, false));
    addField("isDetectFace", FieldDescr(FieldProprties::Plain, QString(), QString())
                                 .setSimpleSqlDescr(SqlFldType::Bool, true, false));
    addField("isRecognizeFace", FieldDescr(FieldProprties::Plain, QString(), QString())
                                    .setSimpleSqlDescr(SqlFldType::Bool, true, false));
    addField("clipEnabled", FieldDescr(FieldProprties::Plain, QString(), QString())
                                .setSimpleSqlDescr(SqlFldType::Bool, true, false));
    addField("clipRegion", FieldDescr(FieldProprties::Plain, QString(), QString())
                               .setSimpleSqlDescr(SqlFldType::Varchar, false, QStringLiteral("")));
    addField("monitorN", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Varchar, false, QStringLiteral("")));
    // Has no column type, so asFieldType passes its value through unchanged. The JoinedValue bit
    // makes populateDefault skip it, which keeps the 1 given to reference fields out of it.
    addField("typeCode",
             FieldDescr(FieldProprties::JoinedValue, QStringLiteral("deviceType"), QStringLiteral("code"))
                 .setName(QStringLiteral("Type code")));
    // UNIQUE is a marker in the list, not the name of a field.
    appendTblIndex({"uid", "UNIQUE"});
    appendTblIndex({"onvifUID"});
    appendTblIndex({"source"});
}
} // namespace VexoModel
