#pragma once
// Generic "trCreate": fills empty fields with their defaults, stores the row
// owned by the requester, answers "saCreate" with the stored row and tells
// the requester's own sign "srInserted". Controller's thread only.
#include "vexoServerController/helper/handlers/ActionHandlerBaseControllerHelper.h"

namespace ServerController
{
class ActionHandlerTrCreateControllerHelper : public ActionHandlerBaseControllerHelper
{
public:
    static const QString saFn;

    explicit ActionHandlerTrCreateControllerHelper(ControllerBase* const controller)
        : ActionHandlerBaseControllerHelper(controller)
    {
    }
    ~ActionHandlerTrCreateControllerHelper() override = default;

    virtual void handleTrCreate();

protected:
    // The handler's work without its answer: the defaults filled in, the
    // row stored (committed) as the requester's and the success answer set;
    // throws what the store throws. For handlers that wrap it in steps.
    void insertRequestedRow();
};
} // namespace ServerController
