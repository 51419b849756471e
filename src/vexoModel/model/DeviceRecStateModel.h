#pragma once
// The recording state of one camera for one user ("deviceRecState").
// Thread: used by one thread at a time. Owner: whoever built it (usually a
// SharedPointerEx shared with a DAO or a controller).
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"
#include "vexoModel/model/RstIdOwnerAttachedFieldModelHelper.h"

namespace VexoModelDesktopMedia
{
class DeviceRecStateModel : public VexoModel::ModelBase, public VexoModel::RstIdOwnerAttachedFieldModelHelper
{
public:
    DeviceRecStateModel();
    DeviceRecStateModel(const DeviceRecStateModel& other) = default;
    DeviceRecStateModel& operator=(const DeviceRecStateModel& other) = default;
    ~DeviceRecStateModel() override = default;

    class Factory : public VexoModel::ModelFactoryOf<DeviceRecStateModel>
    {
    };
};
} // namespace VexoModelDesktopMedia
