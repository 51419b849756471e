#pragma once
// Base of every request controller of the media server: request parameters,
// the answer envelope ("sa"), notifications ("sr") to lists of signs, and the
// record operations over its model and DAO. One object per request, made by
// its factory in the thread that serves the request and used only there
// (or a short-lived object of some other thread, which then sets
// useThreadSendMode false). Owned by the dispatch (SharedPointerEx).
#include "vexoCore/DTO.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/ModelBase.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <spdlog/common.h>
#include <string>

class VexoGlobalTableConnectionBase;
class VexoTcpServerManagerBase;
class VexoTcpPeerConnectionBase;

namespace ServerController
{
class RelayClientInterface;

class ControllerBase
{
public:
    enum BROADCAST_SR_OK
    {
        BROADCAST_SR_NONE = 0
    };
    enum MULTICAST_SR_OK
    {
        MULTICAST_SR_NONE = 0,
        MULTICAST_SR_UPDATED = 1,
        MULTICAST_SR_INSERTED = 2
    };

    ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase> model, VexoCore::DBSimple* db);
    ControllerBase(const ControllerBase& other) = default;
    ControllerBase& operator=(const ControllerBase& other) = default;
    virtual ~ControllerBase();

    virtual int validateCommon();
    virtual int validateCreate();
    virtual int validateUpdate();
    virtual void createEntry(const bool& commit);
    virtual void updateEntry(const bool& commit);
    virtual void removeEntry(const bool& commit);
    // False when no handler exists for the action.
    virtual bool execAction(const QString& action);

    // The administrator: the owner with id 2, the first user of a new database.
    static constexpr int AdminOwnerId = 2;
    // The code of a request that is not allowed to its requester.
    static constexpr int NotAllowedCode = 4000;
    bool requesterIsAdmin() const;
    // Writes a warning or error that the request causes (a refusal, a
    // failure): within the log budget of the requesting user (as every line
    // a signed-in user's messages cause); the administrator's lines may use
    // the log's reserve. Without a user or a server, a plain line.
    void requestLine(spdlog::level::level_enum level, const QString& text) const;
    // When the requester is not the administrator: answers saFn with code
    // NotAllowedCode (nothing read or written) and returns true.
    bool refuseUnlessAdmin(const QString& saFn);

    // ---- request side
    void appendRequestParams(const VexoCore::DTO& dto);
    void setRequestParamsValue(const QString& key, const QJsonValue& value);
    QJsonValue requestParamValue(const QString& key) const;
    const VexoCore::DTO& requestParams() const { return _requestParams; }

    // ---- answers and notifications
    void setResponseOk(const VexoCore::DTO& result);
    void setResponseFailed(int code, const VexoCore::DTO& result, bool rollback);
    // "requestParams": the request, repeated whole only while it is small
    // (RequestEcho); a shortened one is marked with "requestParamsCut".
    void insertRequestEcho();
    const VexoCore::DTO& responseParams() const { return _responseParams; }
    // The answer's value under key as a variant (invalid when absent).
    QVariant responseParamValue(const QString& key) const;
    // Messages sent together, as one list frame, by sendResponseParamsList.
    QList<VexoCore::DTO>& responseParamsList() { return _responseParamsList; }
    void sendResponse(const QString& action, int broadcast, int multicast, const QList<QVariant>& receivers,
                      int number);
    void multicastSrInserted(const QList<QVariant>& signs);
    void multicastSrUpdated(const QList<QVariant>& signs);
    void multicastSrRemoved(const QList<QVariant>& signs, const QVariant& id);
    void unicastMessage(const QString& action, const QVariant& sign, VexoCore::DTO dto) const;
    void srSetFieldValue(const QString& field);

    // ---- parts
    VexoModel::DAO* dao() const;
    VexoCore::DBSimple* db() const { return _db; }
    VexoCore::SharedPointerEx<VexoModel::ModelBase> model() const { return _model; }

    // ---- accessors
    QString controllerName() const { return _controllerName; }
    void setControllerName(const QString& name) { _controllerName = name; }
    QVariant sign() const { return _sign; }
    void setSign(const QVariant& sign) { _sign = sign; }
    QVariant idOwner() const { return _idOwner; }
    void setIdOwner(const QVariant& id) { _idOwner = id; }
    QString receiver() const { return _receiver; }
    void setReceiver(const QString& receiver) { _receiver = receiver; }
    std::string logName() const { return _logName; }
    void setLogName(const std::string& logName);
    bool useSendMode() const { return _useSendMode; }
    void setUseSendMode(bool on) { _useSendMode = on; }
    bool useThreadSendMode() const { return _useThreadSendMode; }
    void setUseThreadSendMode(bool on) { _useThreadSendMode = on; }
    void pushBlock4write(const bool& value);
    void popBlock4write();
    bool block4write() const { return _block4write; }

    // The connection whose request this controller serves: its answer goes
    // back on that connection even when a newer connection of the same sign
    // has registered since. Set by the dispatch; null for other controllers.
    void setRequester(VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection);
    VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> requester() const { return _requester; }
    // The relay sign of the peer that forwarded the relayed request this
    // controller serves: its answers go back through the relay link to that
    // peer. Set by the relay link's request handler; null for direct requests.
    void setRelaySender(const QVariant& senderSign) { _relaySender = senderSign; }
    QVariant relaySender() const { return _relaySender; }

    // ---- program-wide set-up (main thread, before the server accepts)
    static void init(const QString& owner, const QString& group, const QString& sessions, ServerType srvType);
    static QString getCnOwner() { return _cnOwner; }
    static QString getCnGroup() { return _cnGroup; }
    static QString getCnSessions() { return _cnSessions; }
    static void setCnSessions(const QString& sessions) { _cnSessions = sessions; }
    static ServerType srvType() { return _srvType; }
    static void setSpClientNetwork(VexoCore::SharedPointerEx<RelayClientInterface> client);
    static void
    setSpVexoGlobalTableConnections(VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> table);
    static VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> spVexoGlobalTableConnections();
    static void setSpVexoTcpServerManagerBase(VexoCore::SharedPointerEx<VexoTcpServerManagerBase> manager);
    // Drops the three shared statics (tests and shutdown).
    static void resetStatics();

protected:
    bool baseActionsExecutor(const QString& action);
    // A create or update whose "values" hold a text beyond its bound
    // (RequestLimits) is answered saFn with NotAllowedCode before its handler
    // runs; true then.
    bool refuseOverlongTexts(const QString& saFn);
    // Called on every answer just before it is sent: a controller whose rows
    // hold secrets replaces them here.
    virtual void maskAnswer(VexoCore::DTO& answer) const;
    // Sends the response parameter list as one message to the requester's
    // sign through the server manager (never through the relay), when the
    // list is not empty and useSendMode is set.
    void sendResponseParamsList() const;
    // Through the relay link to the relay peer of remoteSign alone, wrapped
    // as its answers are.
    void relay(const VexoCore::DTO& message, const QVariant& remoteSign) const;

    static QString _cnOwner;
    static QString _cnGroup;
    static QString _cnSessions;
    static ServerType _srvType;
    static VexoCore::SharedPointerEx<RelayClientInterface> _spClientNetwork;
    static VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> _spVexoGlobalTableConnections;
    static VexoCore::SharedPointerEx<VexoTcpServerManagerBase> _spVexoServerManager;

private:
    void sendResponseParams();
    void multicast(const VexoCore::DTO& message, const QList<QVariant>& signs) const;
    // An answer goes back on the road its request came by: through the relay
    // to the relay sender, on the asking connection, or (a controller made
    // without a request) as a push to the controller's sign.
    void deliverAnswer(const VexoCore::DTO& message) const;
    // A push goes to the sign's registered direct connection when there is
    // one, otherwise through the relay when the global table marks the sign.
    void deliverPush(const VexoCore::DTO& message, const QVariant& sign) const;
    bool hasDirectConnection(const QVariant& sign) const;
    // Through the server manager; the connection's own thread writes it.
    void deliver(const VexoCore::DTO& message, const QVariant& sign) const;

    bool _savedBlock4write = false;
    std::string _logName = "main";
    bool _useSendMode = true;
    bool _block4write = false;
    bool _useThreadSendMode = true;
    QString _controllerName;
    VexoCore::DTO _requestParams;
    VexoCore::DTO _responseParams;
    QList<VexoCore::DTO> _responseParamsList;
    QVariant _sign;
    QString _receiver;
    QVariant _idOwner;
    VexoCore::SharedPointerEx<VexoModel::ModelBase> _model;
    VexoCore::SharedPointerEx<VexoModel::DAO> _dao;
    VexoCore::DBSimple* _db = nullptr;
    VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> _requester;
    QVariant _relaySender;
};
} // namespace ServerController
