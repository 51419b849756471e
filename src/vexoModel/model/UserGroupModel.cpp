/*
 * The media server's group model: it adds no fields and extends only the seeding of its base.
 */
#include "vexoModel/model/UserGroupModel.h"

#include "vexoCore/db/DBSimple.h"
#include "vexoModel/dao/DAO.h"

#include <QObject>

namespace VexoModelDesktopMedia
{
using VexoModel::DAO;
using VexoModel::ModelBase;

UserGroupModel::UserGroupModel() : VexoModel::UserGroupBaseModel() {}

void UserGroupModel::createSysRecords(VexoCore::DBSimple* db)
{
    UserGroupBaseModel::createSysRecords(db);
    // Runs after the base has seeded the same id; where row 2 is found, seedAdminsGroup returns
    // without writing, so no second group is made.
    seedAdminsGroup(VexoCore::SharedPointerEx<ModelBase>(new VexoModel::UserGroupBaseModel()), db);
}
} // namespace VexoModelDesktopMedia
