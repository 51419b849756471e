/*
 * Describes the deviceRecState table: a recording state with its start time, tied to a device and
 * an owner.
 */
#include "vexoModel/model/DeviceRecStateModel.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::ModelBase;

DeviceRecStateModel::DeviceRecStateModel()
    : VexoModel::ModelBase(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    setTblName(QStringLiteral("deviceRecState"));
    // Field lookups compare names exactly, so this one must be spelt rstIDDevice, unlike
    // rstIdDeviceType in the device table. Cascade removes the state along with its device.
    addField("rstIDDevice",
             FieldDescr(FieldProprties::ForeignKey | FieldProprties::NotUpdated, QStringLiteral("device"),
                        QString())
                 .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                                 SqlFldType::BigInt, true, 1));
    addField("recState", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral("recorded")));
    addField("dtRecStarted", FieldDescr(FieldProprties::Plain, QString(), QString())
                                 .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    // Keeps out a second row for the same device and owner.
    appendTblIndex({"rstIDDevice", "rstIdOwner", "UNIQUE"});
}
} // namespace VexoModelDesktopMedia
