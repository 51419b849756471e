/*
 * Accepts TCP clients on the loopback address, cuts their bytes into terminated frames, and
 * records the raw bytes, payloads and decoded messages. Data flows from onNewConnection, which
 * ties each socket to a Client entry, through onReadyRead, which fills that entry's buffer, to
 * handle, which answers pings and, when acting as a relay, sign-ins, sign-ups and forwards.
 * Sending runs the other way, through frame and writeRaw. Everything shares m_clients, whose
 * indexes shift when an entry is removed, so handlers find their entry by socket pointer.
 */
#include "FakeRelayServer.h"

#include "SocketTable.h"

#include "vexoCore/Utils.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>

namespace
{
const QByteArray Terminator("#ENDMSG");
}

FakeRelayServer::FakeRelayServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeRelayServer::onNewConnection);
}

// The accepted sockets are children of m_server, which is destroyed after m_clients. Dropping them
// here first keeps their disconnected handler from running on a list that is already gone.
FakeRelayServer::~FakeRelayServer()
{
    close();
}

bool FakeRelayServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

// Has a meaningful value only after listen() succeeded, since port 0 there lets the system choose;
// it is 0 while not listening.
quint16 FakeRelayServer::port() const
{
    return m_server.serverPort();
}

void FakeRelayServer::close()
{
    m_server.close();
    dropClients();
}

QJsonObject FakeRelayServer::envelope(const QString& senderSign, const QString& key,
                                      const QJsonObject& request)
{
    return QJsonObject{{"FN", "tcpRelay_srRequest"},
                       {"senderSign", senderSign},
                       {"key", VexoCore::Utils::getPwdHash(key)},
                       {"wrappedMessage", request}};
}

QByteArray FakeRelayServer::frame(const QJsonArray& messages)
{
    return qCompress(QJsonDocument(messages).toJson(QJsonDocument::Compact), 9) + Terminator;
}

QByteArray FakeRelayServer::frame(const QJsonObject& message)
{
    return frame(QJsonArray{message});
}

// Any index outside the list, not just -1, means the newest client: with two clients, 0 and 1
// select themselves and 5 selects 1. The result is null only when nobody is connected.
QTcpSocket* FakeRelayServer::clientSocket(int index) const
{
    if (m_clients.isEmpty())
        return nullptr;
    if (index < 0 || index >= m_clients.size())
        return m_clients.last().socket;
    return m_clients.at(index).socket;
}

void FakeRelayServer::send(const QJsonObject& message, int client)
{
    sendArray(QJsonArray{message}, client);
}

void FakeRelayServer::sendArray(const QJsonArray& messages, int client)
{
    writeRaw(frame(messages), client);
}

qint64 FakeRelayServer::bytesToWrite(int client) const
{
    const QTcpSocket* socket = clientSocket(client);
    return socket == nullptr ? 0 : socket->bytesToWrite();
}

qint64 FakeRelayServer::unreadBy(int client) const
{
    const QTcpSocket* socket = clientSocket(client);
    if (socket == nullptr)
        return 0;
    // This end's unsent or unacknowledged bytes, and those the client's end
    // holds that its program has not read.
    qint64 unread = socket->bytesToWrite();
    // Both ends of the connection are on this machine, so the table holds a row for each, with the
    // ports swapped. The first branch matches this end's row, the second the client's. With 100
    // bytes in Qt's buffer, 300 in the send queue and 50 in the client's receive queue, the result
    // is 450.
    for (const SocketTable::Entry& entry : SocketTable::read({"tcp", "tcp6"}))
        if (entry.state == SocketTable::Established && entry.localPort == socket->localPort() &&
            entry.remotePort == socket->peerPort())
            unread += entry.sendQueue;
        else if (entry.state == SocketTable::Established && entry.localPort == socket->peerPort() &&
                 entry.remotePort == socket->localPort())
            unread += entry.receiveQueue;
    return unread;
}

void FakeRelayServer::writeRaw(const QByteArray& bytes, int client)
{
    if (QTcpSocket* socket = clientSocket(client))
    {
        socket->write(bytes);
        // Hands the bytes to the system at once, without waiting for the event loop; what it does
        // not take stays in bytesToWrite().
        socket->flush();
    }
}

void FakeRelayServer::dropClients()
{
    const QList<Client> clients = m_clients;
    m_clients.clear();
    for (const Client& client : clients)
    {
        // abort() emits disconnected synchronously. Cutting the connections first keeps the
        // handler from running, so a drop from this side emits no clientDisconnected.
        // deleteLater() allows a drop from within a slot called by this very socket.
        client.socket->disconnect(this);
        client.socket->abort();
        client.socket->deleteLater();
    }
}

void FakeRelayServer::dropClient(int client)
{
    QTcpSocket* socket = clientSocket(client);
    if (!socket)
        return;
    for (int i = 0; i < m_clients.size(); ++i)
        if (m_clients[i].socket == socket)
            m_clients.removeAt(i--);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

int FakeRelayServer::indexOfSign(const QString& sign) const
{
    // Clients that have not signed in carry an empty sign, so an empty argument must not match
    // them.
    for (int i = 0; i < m_clients.size(); ++i)
        if (!sign.isEmpty() && m_clients[i].sign == sign)
            return i;
    return -1;
}

QList<QJsonObject> FakeRelayServer::messagesWithFn(const QString& fn) const
{
    QList<QJsonObject> result;
    for (const QJsonObject& message : m_messages)
    {
        if (message.value("FN").toString() == fn)
            result.append(message);
    }
    return result;
}

void FakeRelayServer::clearReceived()
{
    m_messages.clear();
    m_frames.clear();
    m_raw.clear();
}

void FakeRelayServer::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = m_server.nextPendingConnection())
    {
        // Counts every connection ever accepted; it does not go down when clients leave, unlike
        // clientCount().
        ++m_accepted;
        Client client;
        client.socket = socket;
        m_clients.append(client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket]()
                {
                    for (int i = 0; i < m_clients.size(); ++i)
                    {
                        if (m_clients[i].socket == socket)
                        {
                            m_clients.removeAt(i);
                            break;
                        }
                    }
                    socket->deleteLater();
                    emit clientDisconnected();
                });
        emit clientConnected();
    }
}

void FakeRelayServer::onReadyRead(QTcpSocket* socket)
{
    int index = -1;
    for (int i = 0; i < m_clients.size(); ++i)
    {
        if (m_clients[i].socket == socket)
            index = i;
    }
    if (index < 0)
        return;
    const QByteArray bytes = socket->readAll();
    m_raw.append(bytes);
    m_clients[index].buffer.append(bytes);
    for (;;)
    {
        // The client may have been removed by a handler below.
        if (index >= m_clients.size() || m_clients[index].socket != socket)
            return;
        QByteArray& buffer = m_clients[index].buffer;
        const int end = buffer.indexOf(Terminator);
        if (end < 0)
            return;
        const QByteArray payload = buffer.left(end);
        // A read may end anywhere in a frame. With "A#ENDMSGB#EN" buffered, end is 1, the payload
        // is "A" and 8 bytes go; "B#EN" stays until later bytes complete its terminator.
        buffer.remove(0, end + Terminator.size());
        if (payload.isEmpty())
            continue;
        m_frames.append(payload);
        // A payload that does not decode to a JSON array gives an empty array here: it is kept in
        // m_frames but yields no message.
        const QJsonDocument doc = QJsonDocument::fromJson(qUncompress(payload));
        for (const QJsonValue& value : doc.array())
        {
            const QJsonObject message = value.toObject();
            m_messages.append(message);
            emit messageReceived(message);
            // A slot of messageReceived may have dropped this client, which would leave no valid
            // entry to pass on. The remaining messages of the array are still recorded, just not
            // answered.
            if (index < m_clients.size() && m_clients[index].socket == socket)
                handle(m_clients[index], message);
        }
    }
}

void FakeRelayServer::handle(Client& client, const QJsonObject& message)
{
    const QString fn = message.value("FN").toString();
    QTcpSocket* socket = client.socket;
    // Pings are answered even when not acting as a relay. With answers off, a ping matches no
    // branch below and gets no reply.
    if (fn == "userSession_trPing" && m_answerPings)
    {
        socket->write(frame(QJsonObject{{"FN", "userSession_saPing"}, {"RES", true}}));
        return;
    }
    if (!m_actAsRelay)
        return;
    const QJsonValue receiver = message.value("_receiver");
    if (fn == "auth_trAuth")
    {
        const QString sign = message.value("sign").toString();
        if (m_refuseUnknownSigns && !m_knownSigns.contains(sign))
        {
            socket->write(frame(QJsonObject{{"FN", "auth_saFailed"}, {"_receiver", receiver}}));
            return;
        }
        // Only an accepted sign-in makes the client reachable for forwards and indexOfSign().
        if (m_signInResult)
            client.sign = sign;
        socket->write(
            frame(QJsonObject{{"FN", "auth_saAuth"}, {"RES", m_signInResult}, {"_receiver", receiver}}));
    }
    else if (fn == "auth_trSignup")
    {
        // Signs run "peer1", "peer2" and so on. The sign-up only makes the sign known; the client
        // must still send "auth_trAuth" to be signed in under it.
        const QString sign = QString("peer%1").arg(++m_signups);
        m_knownSigns.append(sign);
        m_signedUp.append(sign);
        const QString pwd =
            QString::fromLatin1(QCryptographicHash::hash(sign.toUtf8(), QCryptographicHash::Sha512).toHex());
        socket->write(frame(QJsonObject{{"FN", "auth_saSignup"},
                                        {"RES", true},
                                        {"_receiver", receiver},
                                        {"entry", QJsonObject{{"sign", sign}, {"pwd", pwd}}}}));
    }
    else if (fn == "tcpRelay_trRequest")
    {
        const QString remote = message.value("remoteSign").toString();
        for (const Client& other : m_clients)
        {
            if (!other.sign.isEmpty() && other.sign == remote)
            {
                // The key goes on exactly as received, whereas envelope() hashes the key it is
                // given. Only the first client with the sign gets the request; if there is none,
                // the sender hears nothing.
                other.socket->write(frame(QJsonObject{{"FN", "tcpRelay_srRequest"},
                                                      {"senderSign", client.sign},
                                                      {"key", message.value("key")},
                                                      {"wrappedMessage", message.value("wrappedMessage")}}));
                break;
            }
        }
    }
}
