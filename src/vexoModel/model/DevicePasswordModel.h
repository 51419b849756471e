#pragma once
// A camera login and password pair ("devicePassword").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"

namespace VexoModelDesktopMedia
{
class DevicePasswordModel : public VexoModel::ModelBase
{
public:
    DevicePasswordModel();
    DevicePasswordModel(const DevicePasswordModel& other) = default;
    DevicePasswordModel& operator=(const DevicePasswordModel& other) = default;
    ~DevicePasswordModel() override = default;

    void createSysRecords(VexoCore::DBSimple* db) override;

    class Factory : public VexoModel::ModelFactoryOf<DevicePasswordModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
