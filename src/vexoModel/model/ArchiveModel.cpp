/*
 * Describes the "archive" table: its fields, their SQL types and starting values, and its indexes.
 * DAO builds its statements from these descriptors, so a flag changed here changes what is
 * written. Fields marked NotUpdated are stored by the insert and left out of later updates, while
 * Plain ones, such as the end time and the upload states, can change during the row's life.
 */
#include "vexoModel/model/ArchiveModel.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::ModelBase;

// The helper base is constructed before this body runs, so it cannot count on the table name set
// below.
ArchiveModel::ArchiveModel() : VexoModel::ModelBase(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    setTblName(QStringLiteral("archive"));
    // The references cascade, so removing a device row takes its archive rows along. No field
    // added here is a JoinedValue on "device", so this key alone brings no join into the select.
    addField("rstIDDevice",
             FieldDescr(FieldProprties::ForeignKey | FieldProprties::NotUpdated, QStringLiteral("device"),
                        QString())
                 .setRefSqlDescr(SqlReferenceRelationType::Cascade, SqlReferenceRelationType::Cascade,
                                 SqlFldType::BigInt, true, 1));
    addField("type", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    addField("dtStart", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::BigInt, true, 0)
                            .setName(QStringLiteral("Time")));
    // Unlike dtStart, the end and the duration stay writable, so they can be filled in after the
    // row has been inserted.
    addField("dtEnd", FieldDescr(FieldProprties::Plain, QString(), QString())
                          .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    addField("duration", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    addField("xOffset", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                            .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    addField("filePath", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral("")));
    // Without the NewUuid flag the insert binds the model's own value, so the caller has to set
    // it. DAO::updateByParams refuses this field as a key because it is not marked Unique either;
    // getByUnique accepts it.
    addField("archiveUuid", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                                .setSimpleSqlDescr(SqlFldType::Varchar, false, QVariant()));
    addField("final", FieldDescr(FieldProprties::Plain, QString(), QString())
                          .setSimpleSqlDescr(SqlFldType::Bool, true, false)
                          .setName(QStringLiteral("State")));
    addField("detected", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral("Unidentified object"))
                             .setName(QStringLiteral("Detected")));
    // A copy of the name held in the row itself: NotUpdated keeps the text given at insert, even
    // if the device is renamed later.
    addField("deviceName", FieldDescr(FieldProprties::NotUpdated, QString(), QString())
                               .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral("n/a"))
                               .setName(QStringLiteral("Device name")));
    // YouTube and tg each have their own status, start, end and attempt fields, so one upload can
    // be updated without touching the other's state.
    addField("youtubeUploadedStatus",
             FieldDescr(FieldProprties::Plain, QString(), QString())
                 .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral("created")));
    addField("tgUploadedStatus", FieldDescr(FieldProprties::Plain, QString(), QString())
                                     .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral("created")));
    // youtubeUploader::privacyText turns the starting value 1 into "unlisted", as only 2 and 3
    // stand for something else.
    addField("youtubePrivacyType", FieldDescr(FieldProprties::Plain, QString(), QString())
                                       .setSimpleSqlDescr(SqlFldType::BigInt, true, 1));
    addField("dtStartYoutubeLoad", FieldDescr(FieldProprties::Plain, QString(), QString())
                                       .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    addField("dtStartTgLoad", FieldDescr(FieldProprties::Plain, QString(), QString())
                                  .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    addField("dtEndYoutubeLoad", FieldDescr(FieldProprties::Plain, QString(), QString())
                                     .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    addField("dtEndTgLoad", FieldDescr(FieldProprties::Plain, QString(), QString())
                                .setSimpleSqlDescr(SqlFldType::BigInt, true, 0));
    addField("youtubeLoadAttempts", FieldDescr(FieldProprties::Plain, QString(), QString())
                                        .setSimpleSqlDescr(SqlFldType::Integer, true, 0));
    addField("tgLoadAttempts", FieldDescr(FieldProprties::Plain, QString(), QString())
                                   .setSimpleSqlDescr(SqlFldType::Integer, true, 0));
    // Three separate indexes of one column each, so a search by dtEnd alone can use its own.
    appendTblIndex({"archiveUuid"});
    appendTblIndex({"dtStart"});
    appendTblIndex({"dtEnd"});
}
} // namespace VexoModelDesktopMedia
