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
    // Closes the owner's open session row ("type_close" 0): end time by the
    // request's "type_close" (1: now less the client timeout, 2: the last
    // sync, else now), never before the start. Does not commit.
    virtual void closeOpenedSession(const QVariant& idOwner);

protected:
    // Minutes by which a client's session end is taken back; 0 here.
    virtual qint64 getClientEndSessionTimout() { return 0; }
    // Finds and loads the owner's open session into the model.
    bool getOpenedSession(const QVariant& idOwner) const;
};
} // namespace ServerController
