#pragma once
// A camera of the media server ("device").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/DeviceBaseModel.h"
#include "vexoModel/model/ModelFactory.h"

namespace VexoModelDesktopMedia
{
class DeviceModel : public VexoModel::DeviceBaseModel
{
public:
    DeviceModel();
    DeviceModel(const DeviceModel& other) = default;
    DeviceModel& operator=(const DeviceModel& other) = default;
    ~DeviceModel() override = default;

    void createSysRecords(VexoCore::DBSimple* db) override;

    class Factory : public VexoModel::ModelFactoryOf<DeviceModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
