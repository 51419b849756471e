/*
 * Adds three fields to those of the base and sets no table name, since the rows are not stored in
 * a table; only the device name gets a display text.
 */
#include "vexoDMC/client/models/VideoLineListModel.h"

namespace VexoModelDesktopMedia
{
VideoLineListModel::VideoLineListModel()
{
    addField("rstIDDevice", FieldDescr(FieldProprties::Plain, QString(), QString())
                                .setSimpleSqlDescr(SqlFldType::Integer, true, 1));
    addField("deviceName", FieldDescr(FieldProprties::Plain, QString(), QString())
                               .setSimpleSqlDescr(SqlFldType::Text, false, QString())
                               .setName(QStringLiteral("Device name")));
    // Kept as plain text, so this record knows nothing of the bars' structure.
    addField("modelOfArchiveLine", FieldDescr(FieldProprties::Plain, QString(), QString())
                                       .setSimpleSqlDescr(SqlFldType::Text, false, QString()));
}
} // namespace VexoModelDesktopMedia
