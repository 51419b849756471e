#pragma once
// Generic "trInfo": loads the row named by "id" (only the requester's own
// while useRstIdOwner is on) and answers "saInfo" with it, hidden fields left
// out. Controller's thread only.
#include "vexoServerController/helper/handlers/ActionHandlerBaseControllerHelper.h"

namespace ServerController
{
class ActionHandlerTrInfoControllerHelper : public ActionHandlerBaseControllerHelper
{
public:
    static const QString saFn;

    explicit ActionHandlerTrInfoControllerHelper(ControllerBase* const controller)
        : ActionHandlerBaseControllerHelper(controller)
    {
    }

    virtual void handleTrInfo();
    void setUseRstIdOwner(const bool& on) { useRstIdOwner = on; }

    bool useRstIdOwner = true;
};
} // namespace ServerController
