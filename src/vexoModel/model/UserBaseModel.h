#pragma once
// A user with names and the name of the user's group.
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/OwnerBaseModel.h"

namespace VexoModel
{
class UserBaseModel : public OwnerBaseModel
{
public:
    UserBaseModel();
    UserBaseModel(const UserBaseModel& other) = default;
    UserBaseModel& operator=(const UserBaseModel& other) = default;
    ~UserBaseModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<UserBaseModel>
    {
    };
};
} // namespace VexoModel
