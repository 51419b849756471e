/*
 * Describes the "youtubeSettings" table, and the constructor does all of the work. Its two bases
 * are built first, so the body can fetch the rstIdOwner field and tighten it before adding the
 * table's own columns. Each added column gets a property, an SQL type and a default; some also get
 * a display name.
 */
#include "vexoModel/model/YoutubeSettingsModel.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::ModelBase;

YoutubeSettingsModel::YoutubeSettingsModel()
    : SettingsBaseModel(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    setTblName(QStringLiteral("youtubeSettings"));
    // Unique on the owner column lets the database refuse a second settings row for the same user.
    getFieldDescr("rstIdOwner").appendFieldProperties(FieldProprties::Unique);
    // Both reference actions are SetDefault, so a change to the referenced device row puts this
    // field back to its default, 1, and the settings row stays.
    addField("rstIDStreamDevice",
             FieldDescr(FieldProprties::ForeignKey, QStringLiteral("device"), QString())
                 .setRefSqlDescr(SqlReferenceRelationType::SetDefault, SqlReferenceRelationType::SetDefault,
                                 SqlFldType::BigInt, true, 1)
                 .setName(QStringLiteral("Camera to stream")));
    addField("isUploadEvents", FieldDescr(FieldProprties::Plain, QString(), QString())
                                   .setSimpleSqlDescr(SqlFldType::Bool, false, false)
                                   .setName(QStringLiteral("Upload eventes")));
    addField("privacyType", FieldDescr(FieldProprties::Plain, QString(), QString())
                                .setSimpleSqlDescr(SqlFldType::BigInt, true, 1)
                                .setName(QStringLiteral("Privacy type")));
    addField("isStreamDeviceOnYoutube", FieldDescr(FieldProprties::Plain, QString(), QString())
                                            .setSimpleSqlDescr(SqlFldType::Bool, false, false)
                                            .setName(QStringLiteral("Camera source")));
    addField("serverURL", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Text, false,
                                                 QStringLiteral("rtmp://a.rtmp.youtube.com/live2"))
                              .setName(QStringLiteral("Server URL")));
    addField("streamKey", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral(""))
                              .setName(QStringLiteral("Stream key")));
    addField("channelName",
             FieldDescr(FieldProprties::Plain, QString(), QString())
                 .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("Undefined channel")));
    // The two token columns and the expiry column below carry no display name, unlike the stream
    // key above; an empty text stands for a value not set yet.
    addField("access_token", FieldDescr(FieldProprties::Plain, QString(), QString())
                                 .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
    addField("refresh_token", FieldDescr(FieldProprties::Plain, QString(), QString())
                                  .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
    // Kept as text, so the database does not check it as a date, and a reader has to parse it and
    // cope with the empty default.
    addField("utc_expired_date", FieldDescr(FieldProprties::Plain, QString(), QString())
                                     .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("")));
    addField("status", FieldDescr(FieldProprties::Plain, QString(), QString())
                           .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral("n/a"))
                           .setName(QStringLiteral("status")));
}
} // namespace VexoModelDesktopMedia
