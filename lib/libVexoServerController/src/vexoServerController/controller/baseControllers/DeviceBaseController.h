#pragma once
// Base of the device and device-search controllers (the subclass sets the
// name). Controller's thread only; one per request.
#include "vexoServerController/controller/ControllerBase.h"

namespace ServerController
{
class DeviceBaseController : public ControllerBase
{
public:
    DeviceBaseController(VexoCore::SharedPointerEx<VexoModel::ModelBase> model, VexoCore::DBSimple* db)
        : ControllerBase(model, db)
    {
    }
    ~DeviceBaseController() override = default;
};
} // namespace ServerController
