#pragma once
// Generic "trRemove": removes the row named by "id" when it exists and
// (useRstIdOwner, on by default) belongs to the requester; answers
// "saRemove" and notifies nobody. Controller's thread only.
#include "vexoServerController/helper/handlers/ActionHandlerBaseControllerHelper.h"

namespace ServerController
{
class ActionHandlerTrRemoveControllerHelper : public ActionHandlerBaseControllerHelper
{
public:
    static const QString saFn;

    explicit ActionHandlerTrRemoveControllerHelper(ControllerBase* const controller)
        : ActionHandlerBaseControllerHelper(controller)
    {
    }
    ~ActionHandlerTrRemoveControllerHelper() override = default;

    virtual void handleTrRemove();
    void setUseRstIdOwner(const bool& on) { _useRstIdOwner = on; }
    bool useRstIdOwner() const { return _useRstIdOwner; }

    bool _useRstIdOwner = true;
};
} // namespace ServerController
