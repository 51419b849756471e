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
};
} // namespace ServerController
