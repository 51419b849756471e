/*
 * Measures how long a relay holds each H.264 slice, by hashing slices on both sides of it. Camera
 * bytes pass through onNewConnection's sockets to sniff, which cuts out the RTP packets and stores
 * each slice's hash with its arrival time in m_seen; onRtp hashes what the relay sends and looks
 * it up there. Both sides use a NalAssembler, so different packetisation still gives equal hashes.
 * The working state belongs to the probe's thread, and the public calls that touch it are run
 * there as blocking queued calls.
 */
#include "NalDelayProbe.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <chrono>
#include <functional>
#include <string_view>

namespace LiveBench
{
namespace
{
// A steady clock, so that a change of the system time cannot distort a delay.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Serves both as the age limit and as the pause between prunings, so an entry can reach nearly 20
// s: one aged 9.9 s at a pruning stays until the next.
constexpr qint64 KeepSeenNs = 10'000'000'000; // 10 s
} // namespace

void NalAssembler::complete(const char* nal, int size, const SliceFn& onSlice)
{
    if (size < 2)
        return;
    // The low five bits of the first byte are the type: 0x65 gives 5 and 0x41 gives 1. Parameter
    // sets (0x67 gives 7) and other units are not counted.
    const int type = nal[0] & 0x1f;
    if (type == 1 || type == 5)
        onSlice(quint64(std::hash<std::string_view>()(std::string_view(nal, size_t(size)))));
}

void NalAssembler::feed(const char* rtp, int size, const SliceFn& onSlice)
{
    if (size < 12 || (quint8(rtp[0]) >> 6) != 2)
        return;
    // The fixed header is followed by 4 bytes per contributing source, then the optional
    // extension: 4 bytes plus its length in 32-bit words. With no sources and a one-word extension
    // the payload starts at 12 + 4 + 4 = 20.
    int offset = 12 + 4 * (rtp[0] & 0x0f);
    if (rtp[0] & 0x10)
    {
        if (offset + 4 > size)
            return;
        offset += 4 + 4 * qFromBigEndian<quint16>(rtp + offset + 2);
    }
    int end = size;
    // The last padding byte holds the padding's length, itself included. The check below also
    // drops packets whose padding leaves no payload.
    if (rtp[0] & 0x20)
        end -= quint8(rtp[size - 1]);
    if (offset >= end)
        return;
    const char* payload = rtp + offset;
    const int length = end - offset;
    const int type = payload[0] & 0x1f;
    if (type >= 1 && type <= 23)
        complete(payload, length, onSlice);
    else if (type == 24) // STAP-A
    {
        // After the one-byte STAP-A header, each unit follows its own 16-bit size. A size that
        // runs past the payload ends the loop; units before it have already been reported.
        for (int at = 1; at + 2 <= length;)
        {
            const int nalSize = qFromBigEndian<quint16>(payload + at);
            at += 2;
            if (at + nalSize > length)
                break;
            complete(payload + at, nalSize, onSlice);
            at += nalSize;
        }
    }
    else if (type == 28 && length > 2) // FU-A
    {
        const quint8 header = quint8(payload[1]);
        if (header & 0x80)
        {
            m_fragment.clear();
            // The original NAL header is not sent in FU-A; it is rebuilt from the top three bits
            // of the first byte and the type in the second. 0x7c and 0x85 give 0x60 | 0x05 = 0x65,
            // so the hash equals that of the unfragmented slice.
            m_fragment.append(char((payload[0] & 0xe0) | (header & 0x1f)));
            m_inFragment = true;
        }
        // Without a start fragment, as when joining in the middle of a slice, the rest is ignored
        // until the next start.
        if (!m_inFragment)
            return;
        m_fragment.append(payload + 2, length - 2);
        if (header & 0x40)
        {
            m_inFragment = false;
            complete(m_fragment.constData(), m_fragment.size(), onSlice);
        }
    }
}

// One per proxied client, allocated in onNewConnection and deleted by its close handler. Each has
// its own assembler, so fragments of two streams never mix.
struct NalDelayProbe::Connection
{
    QTcpSocket* client = nullptr;
    QTcpSocket* camera = nullptr;
    QByteArray pending; // camera -> client bytes not yet parsed
    NalAssembler in;
};

NalDelayProbe::NalDelayProbe(quint16 cameraPort, qint64 warmUpMs)
    : m_cameraPort(cameraPort), m_warmUpNs(warmUpMs * 1'000'000)
{
    m_thread.start();
    // Must come before the blocking call below, which would deadlock if the probe still belonged
    // to the calling thread. The server is created inside that call so that it lives in the
    // probe's thread; on return m_proxyPort is final.
    moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            m_server = new QTcpServer(this);
            connect(m_server, &QTcpServer::newConnection, this, &NalDelayProbe::onNewConnection);
            if (m_server->listen(QHostAddress::LocalHost, 0))
                m_proxyPort = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

NalDelayProbe::~NalDelayProbe()
{
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            // Children (server, sockets, receiver) go in their own thread.
            const QObjectList children = this->children();
            qDeleteAll(children);
            // Only an object's current thread may move it away, so this happens here, before that
            // thread is stopped.
            moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void NalDelayProbe::onNewConnection()
{
    while (QTcpSocket* client = m_server->nextPendingConnection())
    {
        auto* c = new Connection;
        c->client = client;
        c->camera = new QTcpSocket(this);
        c->camera->connectToHost(QHostAddress::LocalHost, m_cameraPort);
        c->camera->waitForConnected(5000);
        auto forwardUp = [c] { c->camera->write(c->client->readAll()); };
        connect(client, &QTcpSocket::readyRead, this, forwardUp);
        connect(c->camera, &QTcpSocket::readyRead, this,
                [this, c]
                {
                    const QByteArray data = c->camera->readAll();
                    // Noted before the bytes are passed on, so a slice is in m_seen before the
                    // relay can send it out.
                    sniff(*c, data, nowNs());
                    c->client->write(data);
                });
        auto close = [c]
        {
            // Both sockets lose their signal connections first; otherwise closing one would emit
            // disconnected, run this handler again and delete c twice. deleteLater is needed
            // because one of them is still emitting the signal.
            c->client->disconnect();
            c->camera->disconnect();
            c->client->close();
            c->camera->close();
            c->client->deleteLater();
            c->camera->deleteLater();
            delete c;
        };
        connect(client, &QTcpSocket::disconnected, this, close);
        connect(c->camera, &QTcpSocket::disconnected, this, close);
        // Passes on what the client sent before readyRead was connected, since no signal would
        // come for it.
        forwardUp();
    }
}

// TCP may cut the stream anywhere, so an incomplete frame or answer stays in pending for the next
// call. A slice gets the time of the chunk that completes it.
void NalDelayProbe::sniff(Connection& c, const QByteArray& data, qint64 now)
{
    c.pending.append(data);
    int at = 0;
    while (at < c.pending.size())
    {
        if (c.pending.at(at) == '$')
        {
            if (at + 4 > c.pending.size())
                break;
            // An interleaved frame is '$', a channel byte and a 16-bit length: 0x05a0 means 1440
            // bytes after the 4-byte head. Even channels are taken as RTP; odd ones, RTCP, are
            // skipped.
            const int length = qFromBigEndian<quint16>(c.pending.constData() + at + 2);
            if (at + 4 + length > c.pending.size())
                break;
            const int channel = quint8(c.pending.at(at + 1));
            if (channel % 2 == 0)
                c.in.feed(c.pending.constData() + at + 4, length,
                          [this, now](quint64 hash) { m_seen.insert(hash, now); });
            at += 4 + length;
            continue;
        }
        // An RTSP answer: its head, then as many bytes as it announces.
        const int headEnd = c.pending.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            break;
        int body = 0;
        // Header names are compared in lower case because RTSP ignores their case; without this
        // header the body counts as empty.
        for (const QByteArray& line : c.pending.mid(at, headEnd - at).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                body = line.mid(15).trimmed().toInt();
        if (headEnd + 4 + body > c.pending.size())
            break;
        at = headEnd + 4 + body;
    }
    c.pending.remove(0, at);
    if (now - m_lastPruneNs > KeepSeenNs)
    {
        for (auto it = m_seen.begin(); it != m_seen.end();)
        {
            if (now - it.value() > KeepSeenNs)
                it = m_seen.erase(it);
            else
                ++it;
        }
        m_lastPruneNs = now;
    }
}

// Call from another thread only. m_seen is kept, as the camera side runs on between rounds, while
// a fresh assembler drops any fragment left from the previous relay.
bool NalDelayProbe::startRound(quint16 port)
{
    bool bound = false;
    QMetaObject::invokeMethod(
        this,
        [this, port, &bound]
        {
            delete m_receiver;
            m_receiver = new QUdpSocket(this);
            m_out = NalAssembler();
            m_delays.clear();
            m_unmatched = 0;
            m_roundStartNs = nowNs();
            bound = m_receiver->bind(QHostAddress::LocalHost, port);
            connect(m_receiver, &QUdpSocket::readyRead, this, &NalDelayProbe::onRtp);
        },
        Qt::BlockingQueuedConnection);
    return bound;
}

void NalDelayProbe::onRtp()
{
    while (m_receiver && m_receiver->hasPendingDatagrams())
    {
        const QNetworkDatagram datagram = m_receiver->receiveDatagram();
        const qint64 now = nowNs();
        const QByteArray data = datagram.data();
        m_out.feed(data.constData(), data.size(),
                   [this, now](quint64 hash)
                   {
                       // Warm-up packets still go through the assembler, so a slice that spans the
                       // end of the warm-up is complete; only their results are dropped.
                       if (now - m_roundStartNs < m_warmUpNs)
                           return;
                       // A slice in at 5,000,000,000 ns and out at 5,003,500,000 ns gives 3.5 ms.
                       const auto it = m_seen.constFind(hash);
                       if (it == m_seen.constEnd())
                           ++m_unmatched;
                       else
                           m_delays.push_back((now - it.value()) / 1e6);
                   });
    }
}

std::vector<double> NalDelayProbe::endRound(int* unmatched)
{
    std::vector<double> delays;
    QMetaObject::invokeMethod(
        this,
        [this, &delays, unmatched]
        {
            // Stops reception before the results are taken; datagrams still queued in the socket
            // are lost with it. The swap leaves m_delays empty.
            delete m_receiver;
            m_receiver = nullptr;
            delays.swap(m_delays);
            if (unmatched)
                *unmatched = m_unmatched;
        },
        Qt::BlockingQueuedConnection);
    return delays;
}
} // namespace LiveBench
