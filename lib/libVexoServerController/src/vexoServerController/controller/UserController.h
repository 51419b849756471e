#pragma once
// The users controller ("users"): the five generic actions over the users
// table, for the administrator only (anyone else gets code 4000), and the
// release of the live streams a connection asked for when it ends. Made per request (or by a connection's
// clean-up) in the serving thread; owned by its maker.
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/baseControllers/UserBaseController.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

namespace ServerController
{
class UserController : public UserBaseController,
                       public ActionHandlerTrCreateControllerHelper,
                       public ActionHandlerTrRemoveControllerHelper,
                       public ActionHandlerTrUpdateControllerHelper,
                       public ActionHandlerTrGetListControllerHelper,
                       public ActionHandlerTrInfoControllerHelper
{
public:
    explicit UserController(VexoCore::DBSimple* db);
    ~UserController() override = default;

    // At the end of a client connection (or relay peer): hands the RTP
    // sender keys that this requester asked for (LiveStreamRequesters) to
    // the pipeline's consumer manager, which ends those streams in its own
    // thread, and clears the keys in the device rows that hold them. Streams
    // of the same user that other connections asked for stay. A failed
    // query throws the database error.
    void eraseRtpSenderConsumers(const QString& requester);

    // Every action is the administrator's (owner id 2); others get code
    // 4000 and nothing is read or written. Info and remove find the row by
    // its id alone (user rows have no owner).
    void handleTrCreate() override;
    void handleTrUpdate() override;
    void handleTrGetList() override;
    void handleTrRemove() override;
    void handleTrInfo() override;
    // A "pwd" (the SHA-512 hash that sign-in compares) among the values sets
    // the user's password; the generic update leaves that column alone.
    void updateEntry(const bool& commit) override;
    // A new user gets its own rows of the per-owner settings tables (YouTube,
    // Telegram) right after its users row, as start-up gives every user.
    void createEntry(const bool& commit) override;
    // The user's cameras go first, each as a camera removal: their pipelines
    // end (or go on for the other owners that share them) and their recording
    // rows are counted in the log, instead of the database dropping the rows
    // unseen under pipelines that go on running. The places and devices
    // that signed in as the user (table "signInPlaces") go with its row, in
    // one transaction, and are forgotten by the sign-in delays. Before its
    // cameras go, the user is marked removed (RemovedUsers): its direct
    // connections end, its relayed requests are refused, and its sign is
    // no longer reached through the relay peer that last acted for it; a
    // failed removal takes the mark back.
    void removeEntry(const bool& commit) override;

    class Factory : public ControllerFactoryOf<UserController>
    {
    };

protected:
    // The echo of the request carries no password hash ("pwd" is left out).
    void maskAnswer(VexoCore::DTO& answer) const override;

private:
    // Ends the direct connections of the removed user and forgets its
    // relayed road; how many connections.
    int endSessionsOf(qlonglong id, const QString& sign);
};
} // namespace ServerController
