/*
 * Describes the images table: a name, the picture as base64 text and its features as text, with
 * the owner helper attached.
 */
#include "vexoModel/model/ImageModel.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::ModelBase;

ImageModel::ImageModel() : VexoModel::ModelBase(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    setTblName(QStringLiteral("images"));
    // There is no Unique bit and no index here, so several rows may carry the same name.
    addField("name", FieldDescr(FieldProprties::Plain, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
    addField("base64", FieldDescr(FieldProprties::Plain, QString(), QString())
                           .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
    addField("features", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
}
} // namespace VexoModelDesktopMedia
