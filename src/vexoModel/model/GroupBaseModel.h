#pragma once
// A group of users (the group table, "userGroup" in the media server).
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"

namespace VexoModel
{
class GroupBaseModel : public VexoModel::ModelBase
{
public:
    GroupBaseModel();
    GroupBaseModel(const GroupBaseModel& other) = default;
    GroupBaseModel& operator=(const GroupBaseModel& other) = default;
    ~GroupBaseModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<GroupBaseModel>
    {
    };
};
} // namespace VexoModel
