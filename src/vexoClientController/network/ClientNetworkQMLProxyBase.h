#pragma once
// The QML face of the network thread: offers its flags as properties,
// forwards its signals, and turns QML calls into its setters, parameter calls
// and the connect/close signals. No QML dependency of its own.
// Thread: lives in the GUI thread; forwarded signals arrive queued. Owned by
// the program (published to QML as "NET"); shares the network object.
#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QObject>
#include <QSharedPointer>
#include <QVariant>

namespace ClientBase
{
class ClientNetworkQMLProxyBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAdmin READ isAdmin WRITE setIsAdmin NOTIFY isAdminChanged)
    Q_PROPERTY(bool isP2P READ isP2P WRITE setIsP2P NOTIFY isP2PChanged)
    Q_PROPERTY(qlonglong amountConnected READ amountConnected NOTIFY amountConnectedChanged)
    Q_PROPERTY(qlonglong amountAuthorizedConnections READ amountAuthorizedConnections WRITE
                   setAmountAuthorizedConnections NOTIFY amountAuthorizedConnectionsChanged)
    Q_PROPERTY(qlonglong isWrapMessageForP2P READ isWrapMessageForP2P WRITE setIsWrapMessageForP2P NOTIFY
                   isWrapMessageForP2PChanged)
    Q_PROPERTY(QVariant remoteSign READ remoteSign WRITE setRemoteSign NOTIFY remoteSignChanged)
public:
    ClientNetworkQMLProxyBase();
    explicit ClientNetworkQMLProxyBase(const QSharedPointer<ClientNetworkSimple>& network);
    ~ClientNetworkQMLProxyBase() override = default;

    bool isAdmin() const;
    void setIsAdmin(bool value);
    bool isP2P() const;
    void setIsP2P(bool value);
    qlonglong amountConnected() const;
    qlonglong amountAuthorizedConnections() const;
    void setAmountAuthorizedConnections(qlonglong value);
    qlonglong isWrapMessageForP2P() const;
    void setIsWrapMessageForP2P(qlonglong value);
    QVariant remoteSign() const;
    void setRemoteSign(const QVariant& value);

    Q_INVOKABLE void setParam(const QString& key, const QVariant& value);
    Q_INVOKABLE QVariant paramsValue(const QString& key) const;
    Q_INVOKABLE void setSign(const QVariant& value);
    Q_INVOKABLE void setPwd(const QVariant& value);
    Q_INVOKABLE QVariant sign() const;
    Q_INVOKABLE void makeConnectionSignal();
    Q_INVOKABLE void closeConnectionSignal();
    Q_INVOKABLE void setDefaultActionAfterConnected(const QString& value);
    Q_INVOKABLE QString defaultActionAfterConnected() const;

signals:
    void connectionState(bool isConnected);
    void amountConnectedChanged(qlonglong amountConnected);
    void amountAuthorizedConnectionsChanged(qlonglong amountAuthorizedConnections);
    void isWrapMessageForP2PChanged(qlonglong isWrapMessageForP2P);
    void isAdminChanged(bool isAdmin);
    void isP2PChanged(bool isP2P);
    void remoteSignChanged(QVariant remoteSign);
    void initFinished();
    void fireTrAuth();
    void fireTrSignUp();
    // A QAbstractSocket::SocketError value: why a connection failed.
    void connectionError(int socketError);

protected:
    VexoCore::SharedPointerEx<ClientNetworkSimple> network;
};
} // namespace ClientBase
