#pragma once
// The application controller ("app"): the video archive's base folder (its
// path read by the administrator, its name by anyone; changed by the
// administrator), the server's shutdown (the
// administrator only), the reachability test of a client signed in through
// the relay, and the two notices the server itself sends to the local client
// ("srShowClient", "srStopClient"). A plain model without a table and no
// generic actions. Made per request by its factory in the thread that serves
// the request (a connection thread or the relay link's thread) and used only
// there; owned by the dispatch. The program builds one on the main thread for
// its notices to the local client (sign "admin", thread send mode off).
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"

namespace ServerController
{
class AppController : public ControllerBase
{
public:
    explicit AppController(VexoCore::DBSimple* db);
    ~AppController() override = default;

    bool execAction(const QString& action) override;

    // Makes the folder with every missing parent (relative to the current
    // directory when relative) and returns its cleaned path; throws
    // std::runtime_error when it cannot be made or entered.
    static QString createVideoBasePath(const QString& path);

    // Notices to the connection registered under the controller's sign.
    void srShowClient();
    void srStopClient();

    class Factory : public ControllerFactoryOf<AppController>
    {
    };

private:
    void handleTrSetBaseVideoDir();
    void handleTrGetBaseVideoDir();
    void handleTrShutdownServer();
    void handleTrTestP2PAccess();
    void sendNotice(const QString& action);
};
} // namespace ServerController
