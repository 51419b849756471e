/*
 * Opens an RTP output for a pipeline's video parameters and writes the incoming packets to it. The
 * network parameters must be set first; onReaderStartedSlot then checks them, opens the output and
 * publishes its locator and session text, after which packets can be filtered and sent. One mutex
 * guards the network parameters and another the published texts, while the output and filter have
 * no lock and rely on set-up and packet handling not overlapping.
 */
#include "vexoRestreamer/consumers/RtpSenderStreamConsumer.h"

#include "fpp/BitStreamFilterContext.h"
#include "fpp/OutputFormatContext.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>
#include <stdexcept>

namespace VexoStreamer
{
namespace
{
// Serialises the port probes of all RTP senders of the process.
std::mutex& portMutex()
{
    // Created at the first call, which the language makes safe for several threads at once.
    static std::mutex mutex;
    return mutex;
}

constexpr int PortProbeAttempts = 50;
// Another process may take a probed port before FFmpeg binds it.
constexpr int OpenAttempts = 3;

std::runtime_error located(const QString& where, const QString& text)
{
    return std::runtime_error(QString("%1. %2").arg(where, text).toStdString());
}

int remotePort(const QMap<QString, QVariant>& netParams, const QString& name, const QString& where)
{
    bool ok = false;
    // A missing or non-numeric value leaves ok false and is refused. Of the numbers, 1023 and
    // 65536 are refused, 1024 and 65535 accepted.
    const uint port = netParams.value(name).toUInt(&ok);
    if (!ok || port < uint(RtpSenderStreamConsumer::MinRemotePort) ||
        port > uint(RtpSenderStreamConsumer::MaxRemotePort))
        throw located(where, QString("%1 is not a port in %2-%3")
                                 .arg(name)
                                 .arg(RtpSenderStreamConsumer::MinRemotePort)
                                 .arg(RtpSenderStreamConsumer::MaxRemotePort));
    return int(port);
}
} // namespace

RtpSenderStreamConsumer::RtpSenderStreamConsumer(std::string ctxProducerKey)
    : ConsumerBase(std::move(ctxProducerKey))
{
}

RtpSenderStreamConsumer::~RtpSenderStreamConsumer()
{
    // The packet slot uses the filter and the output in the consumer's thread, so that thread must
    // end before either is released.
    quitAndWait();
    m_bitStreamFilter.reset();
    m_outputContext.reset();
}

void RtpSenderStreamConsumer::setNetParams(QMap<QString, QVariant> params)
{
    std::lock_guard<std::recursive_mutex> lock(m_netParamsMutex);
    m_netParams = std::move(params);
}

QString RtpSenderStreamConsumer::locator() const
{
    std::lock_guard<std::mutex> lock(m_locatorMutex);
    return m_locator;
}

void RtpSenderStreamConsumer::run()
{
    try
    {
        ConsumerBase::run();
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
}

std::pair<int, int> RtpSenderStreamConsumer::pickLocalPorts()
{
    // The lock covers the probing only. Both sockets close on return, so the pair is known to have
    // been free but is not reserved.
    std::lock_guard<std::mutex> lock(portMutex());
    for (int attempt = 0; attempt < PortProbeAttempts; ++attempt)
    {
        QUdpSocket rtp;
        if (!rtp.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress))
            continue;
        const int port = rtp.localPort();
        // RTP takes the even port and RTCP the next one. If the system hands out 50001 the attempt
        // is dropped; with 50000, port 50001 is probed next.
        if (port % 2 != 0 || port + 1 > 65535)
            continue;
        QUdpSocket rtcp;
        if (!rtcp.bind(QHostAddress::AnyIPv4, quint16(port + 1), QUdpSocket::DontShareAddress))
            continue;
        return {port, port + 1};
    }
    throw std::runtime_error("No free pair of local UDP ports for RTP");
}

void RtpSenderStreamConsumer::onReaderStartedSlot(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params)
{
    // A QThread object compares equal to the current thread only inside its own run. A different
    // thread here means a direct call, whose caller receives the exception.
    if (QThread::currentThread() != this)
    {
        setUp(output_params);
        return;
    }
    // Queued after a pipeline restart: nothing may leave the event loop.
    try
    {
        setUp(output_params);
    }
    catch (const std::exception& e)
    {
        endAfterError(VEXO_LOCATION, &e);
    }
    catch (...)
    {
        endAfterError(VEXO_LOCATION, nullptr);
    }
}

void RtpSenderStreamConsumer::setUp(const SpParamsList& output_params)
{
    const QString where = VEXO_LOCATION;
    QMap<QString, QVariant> netParams;
    {
        // Working on a copy keeps the mutex free during the opening, which may take seconds, so
        // setNetParams is not held up.
        std::lock_guard<std::recursive_mutex> lock(m_netParamsMutex);
        netParams = m_netParams;
    }
    if (netParams.isEmpty())
        throw located(where, "_netParams is empty");
    if (output_params.isNull())
        throw located(where, "output_params is null");
    if (output_params.data()->isEmpty())
        throw located(where, "output_params is empty");
    // Null entries and other media types are skipped. A list without video opens nothing and
    // leaves the current output as it was.
    for (const auto& entry : *output_params.data())
        if (entry && entry->type() == fpp::MediaType::Video)
            openOutput(netParams, entry);
}

void RtpSenderStreamConsumer::openOutput(const QMap<QString, QVariant>& netParams,
                                         const std::shared_ptr<fpp::Parameters>& entry)
{
    const QString where = VEXO_LOCATION;
    const bool p2p = netParams.value("isP2PMode", false).toBool();
    // An IPv4 address mapped into IPv6 loses its prefix here, so it is parsed and written as plain
    // IPv4.
    QString remote = netParams.value("remoteIP").toString().remove("::ffff:");
    const QHostAddress address(remote);
    if (address.isNull())
        throw located(where, "remoteIP is not an IP address");
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        remote = "[" + address.toString() + "]";
    else
        remote = address.toString();
    const int remoteRtp = remotePort(netParams, "remoteRtpVideoPort", where);
    const int remoteRtcp = remotePort(netParams, "remoteRtcpVideoPort", where);

    QElapsedTimer opening;
    opening.start();
    // The loop has no end condition of its own: it is left by the return after a successful open
    // or by a throw.
    for (int attempt = 1;; ++attempt)
    {
        std::pair<int, int> local;
        // In P2P mode each attempt reuses the given ports, since the peer expects them; otherwise
        // each attempt probes a new pair.
        if (p2p)
            local = {netParams.value("localRtpPort").toInt(), netParams.value("localRtcpPort").toInt()};
        else
            local = pickLocalPorts();
        const QString url = QString("rtp://%1:%2?rtcpport=%3&localrtpport=%4&localrtcpport=%5&pkt_size=%6")
                                .arg(remote)
                                .arg(remoteRtp)
                                .arg(remoteRtcp)
                                .arg(local.first)
                                .arg(local.second)
                                .arg(PacketSize);
        // The earlier output is let go before the new one opens, because in P2P mode after a
        // restart both would want the same local ports.
        m_bitStreamFilter.reset();
        m_outputContext.reset();
        VexoCore::SharedPointerEx<fpp::OutputFormatContext> output(
            new fpp::OutputFormatContext(url.toStdString()));
        auto params = std::make_shared<fpp::VideoParameters>();
        params->completeFrom(entry);
        output->createStream(params);
        if (!output->open())
        {
            // Outside P2P mode the first and second failures lead to another attempt with other
            // ports, and the third throws.
            if (!p2p && attempt < OpenAttempts)
                continue;
            // P2P attempts are limited by time, not by number. The sleep blocks the calling
            // thread, so a direct set-up can hold its caller for about 15 s.
            if (p2p && opening.elapsed() < PeerPortsWaitMs)
            {
                QThread::msleep(20); // the peers are still giving up their ports
                continue;
            }
            throw located(where, "Failed to init sdpWriter.");
        }
        // The session text is made here, in the thread that owns the
        // output, never later beside the muxing of packets.
        const QString sdpText = QString::fromStdString(output->sdp());
        // The members are filled only once the output is open, so a failed attempt never leaves a
        // half-opened output behind.
        m_outputContext = output;
        m_bitStreamFilter.reset(new fpp::BitStreamFilterContext(params, "dump_extra"));
        // Locator and session text change under one lock, and only after success; a failed set-up
        // leaves the earlier texts in place.
        std::lock_guard<std::mutex> lock(m_locatorMutex);
        m_locator = url;
        m_sdp = sdpText;
        return;
    }
}

void RtpSenderStreamConsumer::videoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet)
{
    try
    {
        // A stale packet costs only itself: unlike an old frame in the base class, it does not end
        // the consumer. A packet exactly 5 s old is still sent.
        if (payloadAgeTicks(packet) > PacketAgeLimitTicks)
        {
            logStalePayload(logName(), VEXO_LOCATION);
            return;
        }
        if (!packet)
            return;
        // The payload is shared and const, so the filter is given a Packet object of its own.
        fpp::Packet filtered = m_bitStreamFilter->filter(fpp::Packet(*packet));
        m_outputContext->write(filtered, fpp::FormatContext::Direct);
    }
    VEXO_CATCH_ALL(logName())
}

QString RtpSenderStreamConsumer::sdp()
{
    QString text;
    {
        // The two mutexes are taken one after the other, never nested, so no locking order has to
        // be kept between them.
        std::lock_guard<std::mutex> lock(m_locatorMutex);
        text = m_sdp;
    }
    if (text.isEmpty())
        return QString();
    QMap<QString, QVariant> netParams;
    {
        std::lock_guard<std::recursive_mutex> lock(m_netParamsMutex);
        netParams = m_netParams;
    }
    if (netParams.value("isP2PMode", false).toBool() && netParams.contains("localRtpVideoPort"))
        text.replace(QString::number(netParams.value("remoteRtpVideoPort").toUInt()),
                     QString::number(netParams.value("localRtpVideoPort").toInt()));
    return text;
}
} // namespace VexoStreamer
