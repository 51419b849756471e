#pragma once
// Recording states ("deviceRecState"): the requester's own rows as a list,
// and the end of a changed device's "recording" state.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch. Other
// controllers make short-lived ones on their own connection.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"

namespace ServerController
{
class DeviceRecStateController : public ControllerBase, public ActionHandlerTrGetListControllerHelper
{
public:
    explicit DeviceRecStateController(VexoCore::DBSimple* db);
    ~DeviceRecStateController() override = default;

    // Lists only the requester's own rows.
    void handleTrGetList() override;

    // Sets the device's "recording" rows to "recorded" (each committed) and
    // pushes "deviceRecState_srUpdated" once to each owner of such a row, from
    // any thread; nothing when no row records. Failures propagate.
    void setRecStateRecorded(const QVariant& deviceId);

    class Factory : public ControllerFactoryOf<DeviceRecStateController>
    {
    };
};
} // namespace ServerController
