#pragma once
// The media server's group table.
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/UserGroupBaseModel.h"

namespace VexoModelDesktopMedia
{
class UserGroupModel : public VexoModel::UserGroupBaseModel
{
public:
    UserGroupModel();
    UserGroupModel(const UserGroupModel& other) = default;
    UserGroupModel& operator=(const UserGroupModel& other) = default;
    ~UserGroupModel() override = default;

    void createSysRecords(VexoCore::DBSimple* db) override;

    class Factory : public VexoModel::ModelFactoryOf<UserGroupModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
