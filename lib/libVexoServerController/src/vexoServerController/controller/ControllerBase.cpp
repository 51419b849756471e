/*
 * Runs a named action for one request and delivers its answer and notifications.
 * baseActionsExecutor finds the handler interface that the concrete controller implements; the
 * record operations work through the DAO on the request's parameters. An answer is built by
 * setResponseOk or setResponseFailed and then named, masked and sent by sendResponse. Answers
 * prefer the route the request came by, while pushes look up a receiver by its sign. The transport
 * objects are statics shared by the controllers, and resetStatics lets go of them.
 */
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/RequestEcho.h"

#include "vexoServerController/controller/RelayClientInterface.h"
#include "vexoServerController/controller/RequestLimits.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerManagerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QJsonObject>
#include <stdexcept>

namespace ServerController
{
QString ControllerBase::_cnOwner;
QString ControllerBase::_cnGroup;
QString ControllerBase::_cnSessions;
ServerType ControllerBase::_srvType = ServerType::Undefined;
VexoCore::SharedPointerEx<RelayClientInterface> ControllerBase::_spClientNetwork;
VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> ControllerBase::_spVexoGlobalTableConnections;
VexoCore::SharedPointerEx<VexoTcpServerManagerBase> ControllerBase::_spVexoServerManager;

// The DAO gets the same model and connection that the operations below use, so a commit or
// rollback here covers what the DAO wrote.
ControllerBase::ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase> model, VexoCore::DBSimple* db)
    : _model(model), _dao(new VexoModel::DAO(model, db)), _db(db)
{
}

ControllerBase::~ControllerBase() = default;

// ---- validators and record operations -----------------------------------------

int ControllerBase::validateCommon()
{
    return 0;
}
int ControllerBase::validateCreate()
{
    return 0;
}
int ControllerBase::validateUpdate()
{
    // Code 5 stands for a record that does not exist; removeEntry throws the same one.
    return dao()->recordIsExists() ? 0 : 5;
}

// Failures leave as a thrown int: a validator's code, or 3 when the commit fails. The catch in
// baseActionsExecutor takes std::exception only, so the caller has to catch the int. With commit
// false the insert stays in the open transaction, which lets the caller join further statements to
// it and end it itself.
void ControllerBase::createEntry(const bool& commit)
{
    if (const int code = validateCommon())
        throw code;
    if (const int code = validateCreate())
        throw code;
    dao()->insert();
    if (commit && !_db->commitTransaction())
        throw 3;
}

// Reports failures by a thrown int, as createEntry does. The existence check in validateUpdate
// runs before the request's values are read.
void ControllerBase::updateEntry(const bool& commit)
{
    if (const int code = validateCommon())
        throw code;
    if (const int code = validateUpdate())
        throw code;
    // Keys the model has no field for are dropped without an error: with {"name": "x", "foo": 1}
    // and a model that knows only "name", just "name" is updated. A missing or non-object "values"
    // gives an empty object, and so an empty map.
    const QJsonObject values = requestParamValue("values").toObject();
    QMap<QString, QVariant> params;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (_model->hasField(it.key()))
            params.insert(it.key(), it.value().toVariant());
    dao()->updateByParams("id", params);
    if (commit && !_db->commitTransaction())
        throw 3;
}

void ControllerBase::removeEntry(const bool& commit)
{
    // Checked first so that removing an absent record is answered by code 5 instead of passing as
    // a delete that touched nothing.
    if (!dao()->recordIsExists())
        throw 5;
    dao()->deleteByID();
    if (commit && !_db->commitTransaction())
        throw 3;
}

bool ControllerBase::requesterIsAdmin() const
{
    bool ok = false;
    // The conversion runs first and sets ok, which && then reads. An owner that is unset or not a
    // number converts to 0 with ok false, so it does not count as the administrator whatever
    // number AdminOwnerId is.
    return _idOwner.toLongLong(&ok) == AdminOwnerId && ok;
}

// Writes a log line about this request. With a server and a known sign it goes through the
// server's logSignedIn, which is given the user, the kind of line and whether the user is the
// administrator; otherwise it goes straight to the log.
void ControllerBase::requestLine(spdlog::level::level_enum level, const QString& text) const
{
    const QString user = _sign.toString();
    VexoCore::SharedPointerEx<VexoTcpServerBase> server;
    // The requester's own server is preferred; the manager's serves controllers that were given no
    // connection.
    if (!_requester.isNull())
        server = _requester->vexoTcpServerBase();
    else if (!_spVexoServerManager.isNull())
        server = _spVexoServerManager->spVexoTcpServerBase();
    if (!server.isNull() && !user.isEmpty())
    {
        server->logSignedIn(_logName, level, user, text, VexoCore::PeerLogBudget::Kind::Outcome,
                            requesterIsAdmin());
        return;
    }
    // Only two levels exist on this path: err and above are written as errors, anything lower as a
    // warning, so an info line would appear as a warning too.
    if (level >= spdlog::level::err)
        VexoCore::Log::error(_logName, text);
    else
        VexoCore::Log::warn(_logName, text);
}

// True means that the refusal has been sent and the transaction rolled back, so the caller must
// return without answering again.
bool ControllerBase::refuseUnlessAdmin(const QString& saFn)
{
    if (requesterIsAdmin())
        return false;
    setResponseFailed(NotAllowedCode, VexoCore::DTO(), true);
    sendResponse(saFn, 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
    return true;
}

// Hides nothing by default. An override gets the complete answer, the echo of the request
// included, as the last step before it is sent.
void ControllerBase::maskAnswer(VexoCore::DTO&) const {}

bool ControllerBase::execAction(const QString& action)
{
    return baseActionsExecutor(action);
}

// Like refuseUnlessAdmin, true means the request has been answered and the handler must not run.
// Only the texts under "values" are measured; a missing "values" is checked as an empty object.
bool ControllerBase::refuseOverlongTexts(const QString& saFn)
{
    if (RequestLimits::textsWithinBounds(requestParamValue("values").toObject()))
        return false;
    requestLine(spdlog::level::warn, QString("%1. A text of the request's values is longer than allowed "
                                             "(%2 bytes); nothing is stored")
                                         .arg(VEXO_LOCATION)
                                         .arg(RequestLimits::maxTextBytes()));
    // The answer's echo of the request carries none of it back.
    setRequestParamsValue("values", QJsonObject());
    // The echo is built inside this call, so "values" has to be emptied before it.
    setResponseFailed(NotAllowedCode, VexoCore::DTO(), true);
    sendResponse(saFn, 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
    return true;
}

// True says that the action's name is one of the five here, even when this controller lacks the
// matching interface and nothing ran. False means an unknown name or a std::exception from the
// handler, which is logged here and not answered.
bool ControllerBase::baseActionsExecutor(const QString& action)
{
    try
    {
        if (action == QLatin1String("trCreate"))
        {
            // The handler interfaces are not bases of ControllerBase. The cast goes sideways
            // through the concrete object, such as ArchiveController, which inherits both; it
            // gives null for a controller without this interface.
            if (auto* h = dynamic_cast<ActionHandlerTrCreateControllerHelper*>(this))
            {
                if (!refuseOverlongTexts(ActionHandlerTrCreateControllerHelper::saFn))
                    h->handleTrCreate();
            }
            return true;
        }
        if (action == QLatin1String("trGetList"))
        {
            if (auto* h = dynamic_cast<ActionHandlerTrGetListControllerHelper*>(this))
                h->handleTrGetList();
            return true;
        }
        if (action == QLatin1String("trInfo"))
        {
            if (auto* h = dynamic_cast<ActionHandlerTrInfoControllerHelper*>(this))
                h->handleTrInfo();
            return true;
        }
        if (action == QLatin1String("trUpdate"))
        {
            if (auto* h = dynamic_cast<ActionHandlerTrUpdateControllerHelper*>(this))
            {
                // Create and update are the actions that carry texts to be stored, so these two
                // are measured before their handlers run.
                if (!refuseOverlongTexts(ActionHandlerTrUpdateControllerHelper::saFn))
                    h->handleTrUpdate();
            }
            return true;
        }
        if (action == QLatin1String("trRemove"))
        {
            if (auto* h = dynamic_cast<ActionHandlerTrRemoveControllerHelper*>(this))
                h->handleTrRemove();
            return true;
        }
        return false;
    }
    catch (const std::exception& e)
    {
        requestLine(
            spdlog::level::warn,
            QString("%1 exception, description: '%2'.").arg(VEXO_LOCATION, QString::fromStdString(e.what())));
        return false;
    }
}

// ---- request parameters ------------------------------------------------------------

void ControllerBase::appendRequestParams(const VexoCore::DTO& dto)
{
    // The first request shares the received message's values instead of
    // copying each (a request may hold megabytes).
    if (_requestParams.isEmpty())
    {
        _requestParams = dto;
        return;
    }
    // Later messages are merged one level deep: stored {"values": {"a": 1, "b": 2}} and added
    // {"values": {"b": 3}} give {"a": 1, "b": 3}. A nested object inside "values" is replaced as a
    // whole.
    for (auto it = dto.constBegin(); it != dto.constEnd(); ++it)
    {
        const QString key = it.key();
        if (!_requestParams.contains(key))
        {
            _requestParams.insert(key, it.value());
            continue;
        }
        const QJsonValue stored = _requestParams.value(key);
        // A key that is already stored can be extended only when it holds an object; a repeated
        // plain value throws, even an equal one. Keys merged earlier in this loop stay merged.
        if (!stored.isObject())
            throw std::runtime_error(
                QString("%1. Failed to append params. Value of '%2' is not a json object.")
                    .arg(VEXO_LOCATION, key)
                    .toStdString());
        // A plain value does not overwrite a stored object; it is passed over.
        if (!it.value().isObject())
            continue;
        QJsonObject merged = stored.toObject();
        const QJsonObject added = it.value().toObject();
        for (auto a = added.constBegin(); a != added.constEnd(); ++a)
            merged.insert(a.key(), a.value());
        _requestParams.insert(key, merged);
    }
}

void ControllerBase::setRequestParamsValue(const QString& key, const QJsonValue& value)
{
    _requestParams.insert(key, value);
}

QJsonValue ControllerBase::requestParamValue(const QString& key) const
{
    return _requestParams.value(key);
}

// ---- answers ---------------------------------------------------------------------

void ControllerBase::insertRequestEcho()
{
    bool cut = false;
    _responseParams.insert("requestParams", RequestEcho::of(_requestParams, &cut));
    // The key is present only when the echo was shortened, so its absence tells the client that
    // the echo is whole.
    if (cut)
        _responseParams.insert("requestParamsCut", true);
}

// Starts from an empty answer, so nothing of an earlier one remains. "RES" goes in last, after the
// result and the private parameters, so a value of that name among them does not decide the
// outcome.
void ControllerBase::setResponseOk(const VexoCore::DTO& result)
{
    _responseParams = VexoCore::DTO();
    _responseParams.appendParamsFromDTO(result);
    _responseParams.appendPrivateParams(_requestParams);
    insertRequestEcho();
    _responseParams.insert("RES", true);
}

void ControllerBase::setResponseFailed(int code, const VexoCore::DTO& result, bool rollback)
{
    // The rollback comes before the answer is built and sent, so a client that reads the failure
    // finds the changes already undone. Callers without a transaction of their own to end pass
    // false.
    if (rollback && _db)
        _db->rollbackTransaction(VEXO_LOCATION, QString());
    _responseParams = VexoCore::DTO();
    _responseParams.appendParamsFromDTO(result);
    _responseParams.appendPrivateParams(_requestParams);
    insertRequestEcho();
    _responseParams.insert("ERRCODE", code);
    _responseParams.insert("RES", false);
}

// The two unnamed numbers have no effect; they are accepted for the callers that pass them. The
// answer must have been set by setResponseOk or setResponseFailed before, since this adds only
// "FN" to it.
void ControllerBase::sendResponse(const QString& action, int, int multicast, const QList<QVariant>& receivers,
                                  int)
{
    _responseParams.insert("FN", _controllerName + "_" + action);
    maskAnswer(_responseParams);
    sendResponseParams();
    // Other receivers are notified only of a success, and after the requester's own answer has
    // been handed over. MULTICAST_SR_NONE matches neither case below.
    if (!_useSendMode || !_responseParams.value("RES").toBool())
        return;
    if (multicast == MULTICAST_SR_UPDATED)
        multicastSrUpdated(receivers);
    else if (multicast == MULTICAST_SR_INSERTED)
        multicastSrInserted(receivers);
}

void ControllerBase::sendResponseParams()
{
    // With sending switched off the answer stays in _responseParams, where the code that runs the
    // controller can read it through responseParamValue.
    if (_responseParams.isEmpty() || !_useSendMode)
        return;
    deliverAnswer(_responseParams);
}

QVariant ControllerBase::responseParamValue(const QString& key) const
{
    return _responseParams.value(key).toVariant();
}

void ControllerBase::sendResponseParamsList() const
{
    if (_responseParamsList.isEmpty() || !_useSendMode)
        return;
    QList<VexoCore::DTO> copy(_responseParamsList);
    if (!_requester.isNull())
    {
        // Back on the connection that asked, not on every one of its sign.
        _requester->sendMessageSlot(VexoCore::DTO::makeShared(copy), _block4write);
        return;
    }
    if (_useThreadSendMode)
    {
        _spVexoServerManager->sendMessage(_sign, copy, _block4write);
    }
    else
    {
        QList<SpDto> shared = VexoCore::DTO::makeShared(copy);
        _spVexoServerManager->sendMessageMT(_sign, shared, _block4write);
    }
}

// ---- notifications ------------------------------------------------------------------

void ControllerBase::multicast(const VexoCore::DTO& message, const QList<QVariant>& signs) const
{
    // Receivers are served one by one, each by its own route, so one may be reached directly and
    // the next through the relay. A sign listed twice gets the message twice.
    if (!_useSendMode)
        return;
    for (const QVariant& sign : signs)
        deliverPush(message, sign);
}

// The message carries only its "FN", the controller's name with "_srInserted": receivers learn
// that rows were added, not which.
void ControllerBase::multicastSrInserted(const QList<QVariant>& signs)
{
    multicast(VexoCore::DTO{{"FN", _controllerName + "_srInserted"}}, signs);
}

void ControllerBase::multicastSrUpdated(const QList<QVariant>& signs)
{
    multicast(VexoCore::DTO{{"FN", _controllerName + "_srUpdated"}}, signs);
}

// Unlike the other two notifications this one names the row, as {"entry": {"id": 7}} for id 7, so
// that receivers can drop it without asking for the list again.
void ControllerBase::multicastSrRemoved(const QList<QVariant>& signs, const QVariant& id)
{
    multicast(VexoCore::DTO{{"FN", _controllerName + "_srRemoved"},
                            {"entry", QJsonObject{{"id", QJsonValue::fromVariant(id)}}}},
              signs);
}

// The message is taken by value, so adding "FN" leaves the caller's object as it was.
void ControllerBase::unicastMessage(const QString& action, const QVariant& sign, VexoCore::DTO dto) const
{
    if (!_useSendMode)
        return;
    dto.insert("FN", _controllerName + "_" + action);
    deliverPush(dto, sign);
}

// Sends one field as the model holds it now, so the model has to be set before the call. It goes
// to the requester alone, by the route of an answer.
void ControllerBase::srSetFieldValue(const QString& field)
{
    VexoCore::DTO message{{"FN", _controllerName + "_srSetFieldValue"},
                          {"entry", QJsonObject{{field, QJsonValue::fromVariant(_model->value(field))}}}};
    deliverAnswer(message);
}

// The order of the routes matters: a request that came through the relay is answered there, then a
// known connection is used, and only without either is the requester looked up by sign like the
// receiver of a push.
void ControllerBase::deliverAnswer(const VexoCore::DTO& message) const
{
    if (!_relaySender.isNull())
    {
        relay(message, _relaySender);
        return;
    }
    if (!_requester.isNull())
    {
        // Back on the connection that asked; it writes in its own thread.
        _requester->sendMessageSlot(VexoCore::DTO::makeShared(message), _block4write);
        return;
    }
    deliverPush(message, _sign);
}

void ControllerBase::deliverPush(const VexoCore::DTO& message, const QVariant& sign) const
{
    // A connection on this server wins over the table, so a sign that is both connected here and
    // listed as relayed is reached directly. A sign found in neither place still goes to deliver.
    if (!hasDirectConnection(sign) && !_spVexoGlobalTableConnections.isNull())
    {
        const ConnectionTableEntry entry = _spVexoGlobalTableConnections->connection(sign.toString());
        if (entry.relayed)
        {
            relay(message, entry.remoteSign);
            return;
        }
    }
    deliver(message, sign);
}

bool ControllerBase::hasDirectConnection(const QVariant& sign) const
{
    // Without a manager or server the answer is false, which sends deliverPush on to the
    // connection table.
    if (_spVexoServerManager.isNull())
        return false;
    const VexoCore::SharedPointerEx<VexoTcpServerBase> server = _spVexoServerManager->spVexoTcpServerBase();
    return !server.isNull() && server->containsVexoConnection(sign);
}

void ControllerBase::relay(const VexoCore::DTO& message, const QVariant& remoteSign) const
{
    // Without the relay link (the server stops) nobody is reached that way.
    if (_spClientNetwork.isNull())
        return;
    _spClientNetwork->setIsP2P(true);
    _spClientNetwork->sendMessageSignal(VexoCore::DTO::makeShared(message), _block4write, true, remoteSign);
}

void ControllerBase::deliver(const VexoCore::DTO& message, const QVariant& sign) const
{
    // Once the transport is gone (the server stops) no connection is left
    // to reach: a push to it has nobody to go to.
    if (_spVexoServerManager.isNull())
        return;
    // Either form reaches the socket in the connection's own thread: the
    // direct form writes at once only when called from that thread.
    if (_useThreadSendMode)
    {
        VexoCore::DTO copy(message);
        _spVexoServerManager->sendMessage(sign, copy, _block4write);
    }
    else
    {
        _spVexoServerManager->sendMessageMT(sign, VexoCore::DTO::makeShared(message), _block4write);
    }
}

// ---- parts and accessors ------------------------------------------------------------

VexoModel::DAO* ControllerBase::dao() const
{
    return _dao.data();
}

void ControllerBase::setLogName(const std::string& logName)
{
    // The model gets the same name, so that its lines and the controller's can be found together.
    _logName = logName;
    if (!_model.isNull())
        _model->setLogName(logName);
}

// Changes the write mode for a while; popBlock4write puts the former one back. There is one saved
// value, not a stack, so pairs must not be nested: from false, two pushes of true save true, and
// the pops then leave true.
void ControllerBase::pushBlock4write(const bool& value)
{
    _savedBlock4write = _block4write;
    _block4write = value;
}

void ControllerBase::popBlock4write()
{
    _block4write = _savedBlock4write;
}

// Once set, answers go to this one connection instead of being looked up by sign, and requestLine
// takes its server from it.
void ControllerBase::setRequester(VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection)
{
    _requester = connection;
}

// These values are static and hold for every controller in the process, so they must be set before
// the controllers that read them are at work.
void ControllerBase::init(const QString& owner, const QString& group, const QString& sessions,
                          ServerType srvType)
{
    _cnOwner = owner;
    _cnGroup = group;
    _cnSessions = sessions;
    _srvType = srvType;
}

void ControllerBase::setSpClientNetwork(VexoCore::SharedPointerEx<RelayClientInterface> client)
{
    _spClientNetwork = client;
}

void ControllerBase::setSpVexoGlobalTableConnections(
    VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> table)
{
    _spVexoGlobalTableConnections = table;
}

VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> ControllerBase::spVexoGlobalTableConnections()
{
    return _spVexoGlobalTableConnections;
}

void ControllerBase::setSpVexoTcpServerManagerBase(
    VexoCore::SharedPointerEx<VexoTcpServerManagerBase> manager)
{
    _spVexoServerManager = manager;
}

// Afterwards relay and deliver return without sending and hasDirectConnection answers false, so
// late pushes end quietly. A controller that has a requester still answers through its own
// pointer. The names and the server type given to init stay.
void ControllerBase::resetStatics()
{
    _spClientNetwork.reset();
    _spVexoGlobalTableConnections.reset();
    _spVexoServerManager.reset();
}
} // namespace ServerController
