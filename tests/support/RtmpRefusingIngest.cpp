/*
 * Plays the server side of an RTMP exchange over plain sockets, just far enough to turn a
 * publisher away. The constructor starts a worker thread that takes connections one after another
 * through handshake, connect, createStream and publish, in that order. Replies are built by small
 * AMF0 writers and framed into chunks, while incoming bytes are not parsed as chunks but searched
 * for command names in a buffer. Owner and worker share the atomic stop flag and counter; the
 * listener is set before the worker starts.
 */
#include "RtmpRefusingIngest.h"

#include "FreePort.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtEndian>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int HandshakeBytes = 1536;
// A peer that sends nothing for this long is dropped.
constexpr int QuietMs = 10000;

// The length goes in two bytes, high byte first, so a text must stay below 65536 bytes. "connect"
// becomes 02 00 07 and its seven letters.
QByteArray amfString(const QByteArray& text)
{
    QByteArray out(1, '\x02');
    out.append(char(text.size() >> 8)).append(char(text.size() & 0xff)).append(text);
    return out;
}

QByteArray amfNumber(double value)
{
    QByteArray out(1, '\x00');
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    char big[8];
    qToBigEndian(bits, big);
    return out.append(big, 8);
}

// Keys carry a length but no type marker, unlike their values. An empty key followed by 09 ends
// the object; the explicit 3 is needed because those bytes contain zeros.
QByteArray amfObject(const QList<QPair<QByteArray, QByteArray>>& members)
{
    QByteArray out(1, '\x03');
    for (const auto& member : members)
        out.append(char(member.first.size() >> 8))
            .append(char(member.first.size() & 0xff))
            .append(member.first)
            .append(amfString(member.second));
    return out.append("\x00\x00\x09", 3);
}

// One command message (AMF0) on a chunk stream, cut into chunks of 128
// bytes, the size both sides start with.
QByteArray commandMessage(int chunkStream, quint32 messageStream, const QByteArray& payload)
{
    QByteArray out(1, char(chunkStream));
    out.append(3, '\0'); // time stamp
    out.append(char(payload.size() >> 16)).append(char(payload.size() >> 8)).append(char(payload.size()));
    out.append('\x14');
    char streamId[4];
    // The message stream number is little-endian, unlike the payload length before it.
    qToLittleEndian(messageStream, streamId);
    out.append(streamId, 4);
    for (int at = 0; at < payload.size(); at += 128)
    {
        // Each further chunk starts with a single byte that says "same header as before". A
        // payload of 200 bytes goes out as 12 header bytes, 128 bytes, this byte and the last 72.
        if (at > 0)
            out.append(char(0xc0 | chunkStream));
        out.append(payload.mid(at, 128));
    }
    return out;
}

class Peer
{
public:
    explicit Peer(int socket) : m_socket(socket) {}
    // Reads until `count` bytes are held; false when the peer went or
    // stayed quiet.
    bool need(int count)
    {
        while (m_held.size() < count)
            if (!readMore())
                return false;
        return true;
    }
    // Waits for the command `name` and answers its transaction number; -1
    // when the peer went first.
    double transactionOf(const QByteArray& name)
    {
        const QByteArray marker = amfString(name);
        for (;;)
        {
            // The marker includes type and length, so the bare word inside a longer string does
            // not match. The 9 bytes wanted after it are the number's type byte and its 8-byte
            // double. Reading only appends, so the position stays valid.
            const int at = m_held.indexOf(marker);
            if (at >= 0 && need(at + marker.size() + 9))
            {
                const int number = at + marker.size();
                double value = -1;
                if (m_held.at(number) == '\x00')
                {
                    const quint64 bits = qFromBigEndian<quint64>(m_held.constData() + number + 1);
                    std::memcpy(&value, &bits, sizeof(value));
                }
                // Drops everything up to and including the number, so the next search starts
                // behind this command.
                m_held.remove(0, number + 9);
                return value;
            }
            if (at >= 0 || !readMore())
                return -1;
        }
    }
    QByteArray take(int count)
    {
        // Gives fewer bytes when fewer are held, so callers use need() first.
        const QByteArray out = m_held.left(count);
        m_held.remove(0, count);
        return out;
    }
    bool send(const QByteArray& bytes)
    {
        // A partial write counts as failure. MSG_NOSIGNAL keeps a peer that has gone from ending
        // the test process with SIGPIPE.
        return ::send(m_socket, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

private:
    bool readMore()
    {
        pollfd wait{m_socket, POLLIN, 0};
        // The time limit starts anew with each read, so it bounds silence, not the whole exchange.
        if (::poll(&wait, 1, QuietMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::recv(m_socket, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        m_held.append(buffer, int(got));
        return true;
    }

    int m_socket;
    QByteArray m_held;
};
} // namespace

RtmpRefusingIngest::RtmpRefusingIngest()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const quint16 port = freeTcpPort();
    address.sin_port = htons(port);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 8) != 0)
    {
        if (listener >= 0)
            ::close(listener);
        return;
    }
    // Set only once listening has succeeded, and before the thread that reads it starts; after a
    // failure it stays -1 and no thread runs.
    m_listener = listener;
    m_port = port;
    m_thread = std::thread([this] { serve(); });
}

RtmpRefusingIngest::~RtmpRefusingIngest()
{
    m_stopping = true;
    // Wakes the worker's poll at once. The descriptor is closed only after the join, so its number
    // cannot be reused while the worker still polls it.
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

QString RtmpRefusingIngest::serverUrl() const
{
    return QString("rtmp://127.0.0.1:%1/live2").arg(m_port);
}

void RtmpRefusingIngest::serve()
{
    while (!m_stopping)
    {
        pollfd wait{m_listener, POLLIN, 0};
        if (::poll(&wait, 1, 200) <= 0)
            continue;
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        refuse(connection);
        ::close(connection);
    }
}

void RtmpRefusingIngest::refuse(int connection)
{
    Peer peer(connection);
    // C0 and C1, answered by S0, S1 (zeros) and S2 (C1 echoed); then C2.
    if (!peer.need(1 + HandshakeBytes))
        return;
    // Takes 1537 bytes and drops the leading version byte, leaving the 1536 to echo.
    const QByteArray c1 = peer.take(1 + HandshakeBytes).mid(1);
    if (!peer.send(QByteArray(1, '\x03') + QByteArray(HandshakeBytes, '\0') + c1) ||
        !peer.need(HandshakeBytes))
        return;
    peer.take(HandshakeBytes);

    const double connect = peer.transactionOf("connect");
    if (connect < 0 || !peer.send(commandMessage(
                           3, 0,
                           amfString("_result") + amfNumber(connect) + QByteArray(1, '\x05') +
                               amfObject({{"level", "status"}, {"code", "NetConnection.Connect.Success"}}))))
        return;
    const double createStream = peer.transactionOf("createStream");
    // The 1 is the stream number granted to the publisher; the onStatus below is sent on that
    // message stream.
    if (createStream < 0 ||
        !peer.send(commandMessage(
            3, 0, amfString("_result") + amfNumber(createStream) + QByteArray(1, '\x05') + amfNumber(1))))
        return;
    // Zero is a valid transaction number here; only a negative one means that no usable publish
    // came.
    if (peer.transactionOf("publish") < 0)
        return;
    if (peer.send(commandMessage(5, 1,
                                 amfString("onStatus") + amfNumber(0) + QByteArray(1, '\x05') +
                                     amfObject({{"level", "error"},
                                                {"code", "NetStream.Publish.BadName"},
                                                {"description", "stream key refused"}}))))
        ++m_refused;
    // The publisher closes on the error; what it still sends is read away.
    while (peer.need(1 << 20))
        ;
}
