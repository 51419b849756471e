#pragma once
// The group table with its administrators' group (row 2, "Admins").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/GroupBaseModel.h"
#include "vexoModel/model/ModelFactory.h"

namespace VexoModel
{
class UserGroupBaseModel : public GroupBaseModel
{
public:
    UserGroupBaseModel();
    UserGroupBaseModel(const UserGroupBaseModel& other) = default;
    UserGroupBaseModel& operator=(const UserGroupBaseModel& other) = default;
    ~UserGroupBaseModel() override = default;

    void createSysRecords(VexoCore::DBSimple* db) override;

    class Factory : public VexoModel::ModelFactoryOf<UserGroupBaseModel>
    {
    };

protected:
    // Writes the group row 2 "Admins" through the given model when missing.
    static void seedAdminsGroup(const VexoCore::SharedPointerEx<ModelBase>& group, VexoCore::DBSimple* db);
};
} // namespace VexoModel
