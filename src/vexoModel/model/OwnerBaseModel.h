#pragma once
// A user who owns records (the owner table, "users" in the media server).
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"

namespace VexoModel
{
class OwnerBaseModel : public VexoModel::ModelBase
{
public:
    OwnerBaseModel();
    OwnerBaseModel(const OwnerBaseModel& other) = default;
    OwnerBaseModel& operator=(const OwnerBaseModel& other) = default;
    ~OwnerBaseModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<OwnerBaseModel>
    {
    };
};
} // namespace VexoModel
