#pragma once
// The media server's device kinds.
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/DeviceTypeBaseModel.h"
#include "vexoModel/model/ModelFactory.h"

namespace VexoModelDesktopMedia
{
class DeviceTypeModel : public VexoModel::DeviceTypeBaseModel
{
public:
    DeviceTypeModel();
    DeviceTypeModel(const DeviceTypeModel& other) = default;
    DeviceTypeModel& operator=(const DeviceTypeModel& other) = default;
    ~DeviceTypeModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<DeviceTypeModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
