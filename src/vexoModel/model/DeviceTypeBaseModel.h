#pragma once
// A kind of device ("deviceType"): IP camera, USB camera, screen.
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"

namespace VexoModel
{
class DeviceTypeBaseModel : public VexoModel::ModelBase
{
public:
    DeviceTypeBaseModel();
    DeviceTypeBaseModel(const DeviceTypeBaseModel& other) = default;
    DeviceTypeBaseModel& operator=(const DeviceTypeBaseModel& other) = default;
    ~DeviceTypeBaseModel() override = default;

    void createSysRecords(VexoCore::DBSimple* db) override;

    class Factory : public VexoModel::ModelFactoryOf<DeviceTypeBaseModel>
    {
    };
};
} // namespace VexoModel
