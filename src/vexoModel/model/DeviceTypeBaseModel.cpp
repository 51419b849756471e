/*
 * Describes the deviceType table and fills it with the built-in kinds. createSysRecords looks each
 * kind up by code and inserts the absent ones, so repeated calls add no duplicates and leave
 * existing names alone.
 */
#include "vexoModel/model/DeviceTypeBaseModel.h"

#include "vexoCore/db/DBSimple.h"
#include "vexoModel/dao/DAO.h"

#include <QObject>

namespace VexoModel
{
DeviceTypeBaseModel::DeviceTypeBaseModel() : VexoModel::ModelBase()
{
    setTblName(QStringLiteral("deviceType"));
    addField("code", FieldDescr(FieldProprties::Unique | FieldProprties::NotUpdated, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::BigInt, true, 1)
                         .setName(QStringLiteral("Code")));
    addField("name", FieldDescr(FieldProprties::Plain, QString(), QString())
                         .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral(""))
                         .setName(QStringLiteral("Type Name")));
}

void DeviceTypeBaseModel::createSysRecords(VexoCore::DBSimple* db)
{
    ModelBase::createSysRecords(db);
    const QList<QPair<int, QString>> kinds = {{2, "IP Camera"}, {3, "USB Camera"}, {5, "Screen"}};
    for (const auto& kind : kinds)
    {
        VexoCore::SharedPointerEx<ModelBase> model(new DeviceTypeBaseModel());
        DAO dao(model, db);
        model->setValue("code", kind.first);
        if (dao.getByUnique("code"))
            continue;
        model->populateDefault();
        // populateDefault has just put code back to its default 1, so it is set again; without
        // this IP Camera would be stored as 1 instead of 2.
        model->setValue("code", kind.first);
        model->setValue("name", kind.second);
        dao.insert();
    }
}
} // namespace VexoModel
