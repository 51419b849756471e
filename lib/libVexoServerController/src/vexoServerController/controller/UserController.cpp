/*
 * Serves the administrator's actions on user accounts and keeps what hangs on an account in step
 * with its row. Each handler first passes the administrator check and only then runs the generic
 * helper; the overridden entry methods add the work special to users, such as the password, the
 * settings rows and the clean-up on removal. Removal is the delicate path: the user is marked
 * removed, its sessions and cameras end, and then its rows are deleted, with the mark taken back
 * on failure. Separately, the streams requested by an ending connection are released.
 */
#include "vexoServerController/controller/UserController.h"

#include "vexoServerController/controller/DeviceController.h"
#include "vexoServerController/controller/LiveStreamRequesters.h"
#include "vexoServerController/controller/TelegramSettingsController.h"
#include "vexoServerController/controller/YoutubeSettingsController.h"

#include "vexoServerController/threads/tcpServer/RemovedUsers.h"
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerManagerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/serverNetwork/SignInDelays.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/SignInPlaceModel.h"
#include "vexoModel/model/UserModel.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"

#include <QJsonObject>
#include <QSqlQuery>

namespace ServerController
{
UserController::UserController(VexoCore::DBSimple* db)
    : UserBaseController(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::UserModel()), db),
      ActionHandlerTrCreateControllerHelper(this), ActionHandlerTrRemoveControllerHelper(this),
      ActionHandlerTrUpdateControllerHelper(this), ActionHandlerTrGetListControllerHelper(this),
      ActionHandlerTrInfoControllerHelper(this)
{
}

// refuseUnlessAdmin returns true when the request was refused, so the helper runs only on false.
// saFn is qualified because each action helper brings its own.
void UserController::handleTrCreate()
{
    if (!refuseUnlessAdmin(ActionHandlerTrCreateControllerHelper::saFn))
        ActionHandlerTrCreateControllerHelper::handleTrCreate();
}

void UserController::handleTrUpdate()
{
    if (!refuseUnlessAdmin(ActionHandlerTrUpdateControllerHelper::saFn))
        ActionHandlerTrUpdateControllerHelper::handleTrUpdate();
}

void UserController::handleTrGetList()
{
    if (!refuseUnlessAdmin(ActionHandlerTrGetListControllerHelper::saFn))
        ActionHandlerTrGetListControllerHelper::handleTrGetList();
}

void UserController::handleTrRemove()
{
    if (refuseUnlessAdmin(ActionHandlerTrRemoveControllerHelper::saFn))
        return;
    // Has to be set before the helper is started, as it changes how that run looks up the row.
    ActionHandlerTrRemoveControllerHelper::setUseRstIdOwner(false);
    ActionHandlerTrRemoveControllerHelper::handleTrRemove();
}

void UserController::handleTrInfo()
{
    if (refuseUnlessAdmin(ActionHandlerTrInfoControllerHelper::saFn))
        return;
    ActionHandlerTrInfoControllerHelper::setUseRstIdOwner(false);
    ActionHandlerTrInfoControllerHelper::handleTrInfo();
}

void UserController::updateEntry(const bool& commit)
{
    // The password is written by its own statement, and only when "pwd" is a non-empty text and an
    // "id" is given. An absent, empty or non-text "pwd" leaves the stored one as it is, so a
    // client can save other fields without sending it.
    const QJsonObject values = requestParamValue("values").toObject();
    const QString pwd = values.value("pwd").toString();
    if (!pwd.isEmpty() && values.contains("id"))
        db()->execUpdate("UPDATE " + model()->tableName() + " SET pwd=:pwd WHERE id=:id",
                         {{":pwd", pwd}, {":id", values.value("id").toVariant()}});
    UserBaseController::updateEntry(commit);
}

void UserController::createEntry(const bool& commit)
{
    // The user and its YouTube and Telegram settings rows are stored together:
    // no reader sees the user without them, and a failure leaves none of them.
    db()->startTransaction();
    // Passing false keeps the base from committing, which would make the user visible before its
    // settings rows exist. The id is read only afterwards, because the new row has to be stored
    // first.
    UserBaseController::createEntry(false);
    const QVariant id = model()->idValue();
    // Both settings controllers are built on this controller's connection, so their inserts belong
    // to the transaction opened above; another connection would not see the uncommitted user.
    YoutubeSettingsController youtube(db());
    youtube.createDefaultSettingsForUser(id);
    TelegramSettingsController telegram(db());
    telegram.createDefaultSettingsForUser(id);
    if (commit && !db()->commitTransaction())
        throw 3;
}

void UserController::removeEntry(const bool& commit)
{
    // Tested before anything is marked or ended, so a request for an unknown id has no side
    // effects.
    if (!dao()->recordIsExists())
        throw 5;
    const qlonglong id = model()->idValue().toLongLong();
    // The sign is fetched while the row still exists: ending the relayed road, deleting the
    // sign-in places and clearing the delays all need it later.
    QSqlQuery signs = db()->execSelect("SELECT sign FROM " + model()->tableName() + " WHERE id=:id",
                                       {{":id", model()->idValue()}});
    const QString sign = signs.next() ? signs.value(0).toString() : QString();
    // Releases the select's result before the deletes run on the same connection; an open read can
    // get in the way of a commit in SQLite.
    signs.finish();
    // From here on no request of the user runs, direct or relayed, and its
    // connections end, before its cameras go: none is made meanwhile.
    RemovedUsers::add(id);
    int ended = 0;
    try
    {
        ended = endSessionsOf(id, sign);
        // Runs before the transaction below is opened, so the rollback there covers just the
        // sign-in places and the user's row.
        DeviceController(db()).removeDevicesOf(model()->idValue());
        // The places and devices that signed in as the user go with its row,
        // in one transaction: a new user given the same sign starts with none.
        if (commit)
            db()->startTransaction();
        try
        {
            // A table name cannot be bound as a parameter, so it is put in from a constant, while
            // the sign is bound as a value.
            db()->execUpdate(
                QString("DELETE FROM %1 WHERE sign=:sign").arg(VexoModel::SignInPlaceModel::TableName),
                {{":sign", sign}});
            UserBaseController::removeEntry(false);
            if (commit && !db()->commitTransaction())
                throw 3;
        }
        catch (...)
        {
            // Only a transaction started here is rolled back; with commit false that is left to
            // the caller. A failed commit also lands here through the throw of 3.
            if (commit)
                db()->rollbackTransaction(VEXO_LOCATION, QString());
            // Passed on so that the outer handler can take back the removed mark. Both handlers
            // catch everything because plain ints are thrown here as well as exception objects.
            throw;
        }
    }
    catch (...)
    {
        // The user stays after all (its ended connections may sign in again).
        RemovedUsers::forget(id);
        throw;
    }
    // Reached only after a successful removal, so a failed one leaves the sign's delays in force.
    VexoCore::SignInDelays::instance().forgetSign(sign);
    VexoCore::Log::info(logName(), QString("User %1 ('%2') removed: %3 of its connections ended; its relayed "
                                           "requests are refused")
                                       .arg(id)
                                       .arg(VexoCore::Log::peerValue(sign))
                                       .arg(ended));
}

// Direct connections are found by user id, the relayed road by sign. Either part is skipped when
// its object does not exist, and the count covers direct connections only.
int UserController::endSessionsOf(qlonglong id, const QString& sign)
{
    int ended = 0;
    if (!_spVexoServerManager.isNull())
    {
        const VexoCore::SharedPointerEx<VexoTcpServerBase> server =
            _spVexoServerManager->spVexoTcpServerBase();
        if (!server.isNull())
            ended = server->endConnectionsOfUser(id);
    }
    const VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> relayed = spVexoGlobalTableConnections();
    if (!relayed.isNull())
        relayed->removeConnection(sign);
    return ended;
}

void UserController::maskAnswer(VexoCore::DTO& answer) const
{
    // toObject returns copies, so removing "pwd" changes nothing in the answer until values is put
    // back into request and request into answer. An answer without "pwd" stays untouched.
    QJsonObject request = answer.value("requestParams").toObject();
    QJsonObject values = request.value("values").toObject();
    if (values.contains("pwd"))
    {
        values.remove("pwd");
        request.insert("values", values);
        answer.insert("requestParams", request);
    }
}

void UserController::eraseRtpSenderConsumers(const QString& requester)
{
    // The manager exists while the server runs; without one (a program that
    // runs no pipelines) no stream can be left to end.
    const VexoCore::SharedPointerEx<VexoStreamer::ConsumerManager> consumers =
        SpSingleton<VexoStreamer::ConsumerManager>::handle();
    for (const QString& key : LiveStreamRequesters::take(requester))
    {
        if (!consumers.isNull())
            emit consumers->eraseByKeySignal(key);
        // Done even without a manager, so no row keeps the key of an ended stream. Matching on the
        // key spares a device that has been given another one meanwhile.
        db()->execUpdate("UPDATE device SET rtpSenderConsumerKey=NULL WHERE rtpSenderConsumerKey=:key",
                         {{":key", key}});
    }
}
} // namespace ServerController
