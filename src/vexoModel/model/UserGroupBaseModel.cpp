/*
 * Makes sure that the group table has its row 2, without touching a row that is already there.
 */
#include "vexoModel/model/UserGroupBaseModel.h"

#include "vexoCore/db/DBSimple.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/GroupBaseModel.h"
#include <QObject>

namespace VexoModel
{
UserGroupBaseModel::UserGroupBaseModel() : GroupBaseModel() {}

void UserGroupBaseModel::createSysRecords(VexoCore::DBSimple* db)
{
    ModelBase::createSysRecords(db);
    // Seeds through a GroupBaseModel, which the helper fills and the DAO writes.
    seedAdminsGroup(VexoCore::SharedPointerEx<ModelBase>(new GroupBaseModel()), db);
}

void UserGroupBaseModel::seedAdminsGroup(const VexoCore::SharedPointerEx<ModelBase>& group,
                                         VexoCore::DBSimple* db)
{
    DAO dao(group, db);
    // The id must be set before getByID, which searches by it.
    group->setIdValue(2);
    if (dao.getByID())
        return;
    group->populateDefault();
    // Translated once, when the row is written: the stored name keeps the language of that moment.
    group->setValue("name", QObject::tr("Admins"));
    dao.insert();
}
} // namespace VexoModel
