/*
 * Describes the devicePassword table and adds its starting login entries when they are absent.
 * Unlike the example cameras of DeviceModel, these are checked on each call, so a deleted entry
 * comes back.
 */
#include "vexoModel/model/DevicePasswordModel.h"

#include "vexoCore/db/DBSimple.h"
#include "vexoModel/dao/DAO.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::DAO;
using VexoModel::ModelBase;

DevicePasswordModel::DevicePasswordModel() : VexoModel::ModelBase()
{
    setTblName(QStringLiteral("devicePassword"));
    addField("login", FieldDescr(FieldProprties::Plain, QString(), QString())
                          .setSimpleSqlDescr(SqlFldType::Text, true, QStringLiteral(""))
                          .setName(QStringLiteral("Login")));
    addField("password", FieldDescr(FieldProprties::Plain, QString(), QString())
                             .setSimpleSqlDescr(SqlFldType::Text, false, QStringLiteral(""))
                             .setName(QStringLiteral("Password")));
}

void DevicePasswordModel::createSysRecords(VexoCore::DBSimple* db)
{
    ModelBase::createSysRecords(db);
    VexoCore::SharedPointerEx<ModelBase> model(new DevicePasswordModel());
    DAO dao(model, db);
    dao.setUseRetMode(false);
    const QList<QPair<QString, QString>> logins = {{"admin", ""}, {"admin", "vulqe"}};
    for (const auto& login : logins)
    {
        // Both fields are set in each round because one model serves the whole list.
        model->setValue("login", login.first);
        model->setValue("password", login.second);
        // The login repeats in the list, so the lookup takes the password as well; by login alone
        // the second pair would count as present.
        if (!dao.getByUnique("login", {"password"}))
            dao.insert();
    }
}
} // namespace VexoModelDesktopMedia
