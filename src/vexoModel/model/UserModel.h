#pragma once
// The media server's users; seeds "admin", "user1", "user2", "user3".
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/UserBaseModel.h"

namespace VexoModelDesktopMedia
{
class UserModel : public VexoModel::UserBaseModel
{
public:
    UserModel();
    UserModel(const UserModel& other) = default;
    UserModel& operator=(const UserModel& other) = default;
    ~UserModel() override = default;

    void createSysRecords(VexoCore::DBSimple* db) override;

    // Password hash of the seeded users: the setting "server/initialPwdHash",
    // by default the hash of the empty password.
    static QString initialPwdHash();

    class Factory : public VexoModel::ModelFactoryOf<UserModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
