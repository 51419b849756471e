/*
 * Names the table and describes its two fields in the constructor, each with a display name
 * besides its column type.
 */
#include "vexoDMC/client/models/PrivateYoutubeTypeModel.h"

namespace VexoModelDesktopMedia
{
using namespace VexoModel;

PrivateYoutubeTypeModel::PrivateYoutubeTypeModel() : ModelBase()
{
    setTblName(QStringLiteral("privateYoutubeType"));
    // The invalid QVariant gives the code no value of its own, unlike the name below.
    addField("code", FieldDescr(FieldProprties::Plain, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::BigInt, true, QVariant())
                         .setName(QStringLiteral("Code")));
    addField("name", FieldDescr(FieldProprties::Plain, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral(""))
                         .setName(QStringLiteral("Type Name")));
}
} // namespace VexoModelDesktopMedia
