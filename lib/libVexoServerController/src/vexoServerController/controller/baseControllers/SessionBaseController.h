#pragma once
// Base of the session controller ("userSession"): answers the keep-alive
// "trPing" with "saPing"; "trOpen" and "trClose" are accepted and do nothing.
// Controller's thread only; one per request.
#include "vexoServerController/controller/ControllerBase.h"

namespace ServerController
{
class SessionBaseController : public ControllerBase
{
public:
    static constexpr unsigned sessionTimeout = 120;

    explicit SessionBaseController(VexoCore::DBSimple* db);
    ~SessionBaseController() override = default;

    bool execAction(const QString& action) override;
    virtual void handle_trPing();

protected:
    virtual qint64 getClientEndSessionTimout() { return 0; }
};
} // namespace ServerController
