#pragma once
// A camera found by a device search ("searchDevices"); ip, login, password and isAdd live in memory only.
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/DeviceBaseModel.h"
#include "vexoModel/model/ModelFactory.h"

namespace VexoModelDesktopMedia
{
class SearchDevicesModel : public VexoModel::DeviceBaseModel
{
public:
    SearchDevicesModel();
    SearchDevicesModel(const SearchDevicesModel& other) = default;
    SearchDevicesModel& operator=(const SearchDevicesModel& other) = default;
    ~SearchDevicesModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<SearchDevicesModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
