/*
 * Relays between QML and one shared network object: the constructor ties that object's signals to
 * the equally named signals here, and the methods hand their calls straight on to it. No state is
 * cached, so a getter reads what the network object holds at that moment. The sign-in requests are
 * the exception to plain relaying, as they are checked against the current connection first.
 */
#include "vexoClientController/network/ClientNetworkQMLProxyBase.h"

namespace ClientBase
{
// Leaves network empty and connects nothing. The methods below use network unchecked, so a derived
// class has to fill it before they are called.
ClientNetworkQMLProxyBase::ClientNetworkQMLProxyBase() : QObject(nullptr) {}

ClientNetworkQMLProxyBase::ClientNetworkQMLProxyBase(const QSharedPointer<ClientNetworkSimple>& net)
    : QObject(nullptr), network(net)
{
    ClientNetworkSimple* n = network.data();
    // The default connection type goes by the emitting thread: what the network thread emits is
    // queued, while a change signal from a setter called in the GUI thread arrives directly,
    // before the setter returns.
    connect(n, &ClientNetworkBase::connectionState, this, &ClientNetworkQMLProxyBase::connectionState);
    connect(n, &ClientNetworkBase::amountConnectedChanged, this,
            &ClientNetworkQMLProxyBase::amountConnectedChanged);
    connect(n, &VexoCore::VexoThreadBase::initFinished, this, &ClientNetworkQMLProxyBase::initFinished);
    connect(n, &ClientNetworkSimple::isP2PChanged, this, &ClientNetworkQMLProxyBase::isP2PChanged);
    connect(n, &ClientNetworkSimple::isAdminChanged, this, &ClientNetworkQMLProxyBase::isAdminChanged);
    connect(n, &ClientNetworkSimple::amountAuthorizedConnectionsChanged, this,
            &ClientNetworkQMLProxyBase::amountAuthorizedConnectionsChanged);
    connect(n, &ClientNetworkSimple::isWrapMessageForP2PChanged, this,
            &ClientNetworkQMLProxyBase::isWrapMessageForP2PChanged);
    connect(n, &ClientNetworkSimple::remoteSignChanged, this, &ClientNetworkQMLProxyBase::remoteSignChanged);
    // A sign-in asked for a connection that has gone meanwhile is not passed
    // on: on a busy GUI thread the server may have dropped the connection
    // for its silence and the network thread made the next one, whose own
    // request follows; passing both on would sign in twice on it.
    const auto forCurrentConnection = [this](void (ClientNetworkQMLProxyBase::*signal)())
    {
        return [this, signal](qint64 connection)
        {
            // The number is compared on delivery, not on emission: a request from connection 3
            // that arrives when amountConnected is already 4 is dropped.
            if (connection == network->amountConnected())
                emit(this->*signal)();
        };
    };
    // Passing this as context runs the lambda in this object's thread and ends the connection when
    // the object is destroyed.
    connect(n, &ClientNetworkSimple::fireTrAuth, this,
            forCurrentConnection(&ClientNetworkQMLProxyBase::fireTrAuth));
    connect(n, &ClientNetworkSimple::fireTrSignUp, this,
            forCurrentConnection(&ClientNetworkQMLProxyBase::fireTrSignUp));
    connect(n, &ClientNetworkSimple::connectionError, this, &ClientNetworkQMLProxyBase::connectionError);
}

bool ClientNetworkQMLProxyBase::isAdmin() const
{
    return network->isAdmin();
}
// The network object emits isAdminChanged only when the value differs, so writing the same value
// again does not set off bindings.
void ClientNetworkQMLProxyBase::setIsAdmin(bool value)
{
    network->setIsAdmin(value);
}
bool ClientNetworkQMLProxyBase::isP2P() const
{
    return network->isP2P();
}
void ClientNetworkQMLProxyBase::setIsP2P(bool value)
{
    network->setIsP2P(value);
}
qlonglong ClientNetworkQMLProxyBase::amountConnected() const
{
    return network->amountConnected();
}

qlonglong ClientNetworkQMLProxyBase::amountAuthorizedConnections() const
{
    return network->amountAuthorizedConnections();
}

void ClientNetworkQMLProxyBase::setAmountAuthorizedConnections(qlonglong value)
{
    network->setAmountAuthorizedConnections(value);
}

qlonglong ClientNetworkQMLProxyBase::isWrapMessageForP2P() const
{
    return network->isWrapMessageForP2P() ? 1 : 0;
}
// Any non-zero value counts as true: writing 5 reads back as 1.
void ClientNetworkQMLProxyBase::setIsWrapMessageForP2P(qlonglong value)
{
    network->setIsWrapMessageForP2P(value != 0);
}
QVariant ClientNetworkQMLProxyBase::remoteSign() const
{
    return network->remoteSign();
}
void ClientNetworkQMLProxyBase::setRemoteSign(const QVariant& value)
{
    network->setRemoteSign(value);
}

void ClientNetworkQMLProxyBase::setParam(const QString& key, const QVariant& value)
{
    network->setParam(key, value);
}
QVariant ClientNetworkQMLProxyBase::paramsValue(const QString& key) const
{
    return network->paramsValue(key);
}
// Stored under a mutex and announced by no signal, so QML has to call sign() again to see a
// change.
void ClientNetworkQMLProxyBase::setSign(const QVariant& value)
{
    network->setSign(value);
}
void ClientNetworkQMLProxyBase::setPwd(const QVariant& value)
{
    network->setPwd(value);
}
QVariant ClientNetworkQMLProxyBase::sign() const
{
    return network->sign();
}
// Emitted on the network object itself, so the slots connected there do the work.
void ClientNetworkQMLProxyBase::makeConnectionSignal()
{
    emit network->makeConnectionSignal();
}
void ClientNetworkQMLProxyBase::closeConnectionSignal()
{
    emit network->closeConnectionSignal();
}

// Read each time the socket connects, so a change acts from the next connection on. "fireTrAuth"
// and "fireTrSignUp" raise the matching request; with other text only the connection state is
// announced.
void ClientNetworkQMLProxyBase::setDefaultActionAfterConnected(const QString& value)
{
    network->setDefaultActionAfterConnected(value);
}

QString ClientNetworkQMLProxyBase::defaultActionAfterConnected() const
{
    return network->defaultActionAfterConnected();
}
} // namespace ClientBase
