#pragma once
// The fields every camera table shares; the derived model names the table.
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"

namespace VexoModel
{
class DeviceBaseModel : public VexoModel::ModelBase, public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    DeviceBaseModel();
    DeviceBaseModel(const DeviceBaseModel& other) = default;
    DeviceBaseModel& operator=(const DeviceBaseModel& other) = default;
    ~DeviceBaseModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<DeviceBaseModel>
    {
    };
};
} // namespace VexoModel
