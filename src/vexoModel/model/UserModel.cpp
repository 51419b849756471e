#include "vexoModel/model/UserModel.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/dao/DAO.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::DAO;
using VexoModel::ModelBase;

UserModel::UserModel() : VexoModel::UserBaseModel() {}

QString UserModel::initialPwdHash()
{
    // Read with a default only: the settings file gets no such key unless an
    // installation writes its own before the first start.
    return SpSingleton<VexoCore::SettingsSimple>::instance()
        ->value("server/initialPwdHash", VexoCore::Utils::getPwdHash(QString()))
        .toString();
}

void UserModel::createSysRecords(VexoCore::DBSimple* db)
{
    ModelBase::createSysRecords(db);
    VexoCore::SharedPointerEx<ModelBase> user(new VexoModel::UserBaseModel());
    DAO dao(user, db);
    dao.setUseRetMode(false);
    const QString pwdHash = initialPwdHash();
    for (const char* sign : {"admin", "user1", "user2", "user3"})
    {
        user->setValue("sign", sign);
        if (dao.getByUnique("sign"))
            continue;
        user->populateDefault();
        user->setValue("sign", sign);
        user->setValue("pwd", pwdHash);
        user->setValue("rstIdGroup", 2);
        // No names: the table shows them empty, and the administrator may
        // give them.
        user->setValue("firstName", QString(""));
        user->setValue("lastName", QString(""));
        user->setValue("blocked", false);
        dao.insert();
    }
}
} // namespace VexoModelDesktopMedia
