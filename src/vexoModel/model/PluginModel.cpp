/*
 * Describes the "plugin" table and seeds two rows of it, 2 and 3, each tied to the device of the
 * same number. Rows that exist are left as they are, so seeding can run again without undoing
 * changed settings.
 */
#include "vexoModel/model/PluginModel.h"

#include "vexoCore/db/DBSimple.h"
#include "vexoModel/dao/DAO.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::DAO;
using VexoModel::ModelBase;

// The helper adds its field through the ModelBase pointer it gets, so ModelBase must stay ahead of
// it in the list of bases.
PluginModel::PluginModel() : VexoModel::ModelBase(), VexoModel::RstIdOwnerAttachedFieldModelHelper(this)
{
    setTblName(QStringLiteral("plugin"));
    // Four x:y corners in the range 0 to 1, from 0.0:0.0 round to 0.0:1.0: the default region is
    // the whole unit square.
    addField("movement_roi", FieldDescr(FieldProprties::Plain, QString(), QString())
                                 .setSimpleSqlDescr(SqlFldType::Text, false,
                                                    QStringLiteral("0.0:0.0 1.0:0.0 1.0:1.0 0.0:1.0")));
    addField("movement_sens", FieldDescr(FieldProprties::Plain, QString(), QString())
                                  .setSimpleSqlDescr(SqlFldType::Integer, false, 97));
    addField("device_id", FieldDescr(FieldProprties::Plain, QString(), QString())
                              .setSimpleSqlDescr(SqlFldType::BigInt, false, QVariant()));
}

void PluginModel::createSysRecords(VexoCore::DBSimple* db)
{
    ModelBase::createSysRecords(db);
    for (int id : {2, 3})
    {
        // A new model for each id, so that no value set for row 2 reaches row 3.
        VexoCore::SharedPointerEx<ModelBase> model(new PluginModel());
        DAO dao(model, db);
        model->setIdValue(id);
        if (dao.getByID())
            continue;
        // Defaults go in first; the other way round they could overwrite the device_id set next.
        model->populateDefault();
        model->setValue("device_id", id);
        dao.insert();
    }
}
} // namespace VexoModelDesktopMedia
