/*
 * Describes the "storageSettings" table, which holds at most one row per owner, and seeds row 1
 * for owner 2. The fields control recording of timelapses, removal of old video and the writing of
 * log files.
 */
#include "vexoModel/model/StorageSettingsModel.h"

#include "vexoCore/db/DBSimple.h"
#include "vexoModel/dao/DAO.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::DAO;
using VexoModel::ModelBase;

StorageSettingsModel::StorageSettingsModel()
    : SettingsBaseModel(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    setTblName(QStringLiteral("storageSettings"));
    // The field exists already, added by the helper base before this body runs. Unique joins the
    // properties it has there, ForeignKey and NotUpdated, and is what limits an owner to one row.
    getFieldDescr("rstIdOwner").appendFieldProperties(FieldProprties::Unique);
    addField("isContinuouslyRecordTmlps", FieldDescr(FieldProprties::Plain, QString(), QString())
                                              .setSimpleSqlDescr(SqlFldType::Bool, true, false)
                                              .setName(QStringLiteral("Сontinuously record timelapses")));
    addField("isAutoDeleteOldFiles", FieldDescr(FieldProprties::Plain, QString(), QString())
                                         .setSimpleSqlDescr(SqlFldType::Bool, true, true)
                                         .setName(QStringLiteral("Auto delete old video files")));
    // Counted in days, as the label says; it matters together with isAutoDeleteOldFiles, which is
    // on by default.
    addField("deleteAfter", FieldDescr(FieldProprties::Plain, QString(), QString())
                                .setSimpleSqlDescr(SqlFldType::Integer, true, 60)
                                .setName(QStringLiteral("Delete old video files after N days")));
    addField("isCreateLogFiles", FieldDescr(FieldProprties::Plain, QString(), QString())
                                     .setSimpleSqlDescr(SqlFldType::Bool, true, true)
                                     .setName(QStringLiteral("Create log files")));
}

// Looks for row 1 and writes it only when it is not there, so a user's later choices survive the
// next call.
void StorageSettingsModel::createSysRecords(VexoCore::DBSimple* db)
{
    VexoCore::SharedPointerEx<ModelBase> model(new StorageSettingsModel());
    // The DAO works on the same model object, so the id set on the next line is the one getByID
    // looks for.
    DAO dao(model, db);
    model->setIdValue(1);
    if (dao.getByID())
        return;
    model->populateDefault();
    // With foreign keys enforced, the owner row 2 must exist before this insert. As the column is
    // unique, the insert also fails if owner 2 already has settings under another id.
    model->setValue("rstIdOwner", 2);
    // These four repeat the defaults given in the constructor; when changing a default, change it
    // here too, or the seeded row keeps the old value.
    model->setValue("isContinuouslyRecordTmlps", false);
    model->setValue("isAutoDeleteOldFiles", true);
    model->setValue("deleteAfter", 60);
    model->setValue("isCreateLogFiles", true);
    dao.insert();
}
} // namespace VexoModelDesktopMedia
