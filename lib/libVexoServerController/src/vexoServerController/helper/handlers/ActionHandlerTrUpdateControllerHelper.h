#pragma once
// Generic "trUpdate": checks that the row exists and (useRstIdOwner, on by
// default) belongs to the requester, writes the members of "values" that are
// fields of the model (never the owner column), answers "saUpdate" and tells
// the requester's own sign "srUpdated". Controller's thread only.
#include "vexoServerController/helper/handlers/ActionHandlerBaseControllerHelper.h"

namespace ServerController
{
class ActionHandlerTrUpdateControllerHelper : public ActionHandlerBaseControllerHelper
{
public:
    static const QString saFn;

    explicit ActionHandlerTrUpdateControllerHelper(ControllerBase* const controller)
        : ActionHandlerBaseControllerHelper(controller)
    {
    }
    ~ActionHandlerTrUpdateControllerHelper() override = default;

    virtual void handleTrUpdate();

    // Controllers whose rows are not owned by the requester switch it off and
    // check rights themselves.
    bool useRstIdOwner() const { return _useRstIdOwner; }
    void setUseRstIdOwner(const bool& on) { _useRstIdOwner = on; }

protected:
    // The handler's work without its answer: the owner checked, the
    // requested fields stored (committed) and the success answer set;
    // throws what the store throws. For handlers that wrap it in steps.
    void updateRequestedRow();

private:
    bool _useRstIdOwner = true;
};
} // namespace ServerController
