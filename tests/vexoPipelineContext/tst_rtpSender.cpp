// Live video as RTP on loopback: a consumer on a running pipeline, its SDP
// played by ffmpeg, parameter sets in front of every IDR frame, the end of
// the flow when the consumer is erased, a consumer that lives through a link
// flap, and the set-up rules (ports, address forms, P2P rewrite, failures).
#include "FreePort.h"
#include "LogCapture.h"
#include "OutputParams.h"
#include "RtspTestServer.h"
#include "fpp/Packet.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"
#include "vexoRestreamer/consumers/RtpSenderStreamConsumer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
QMap<QString, QVariant> directParams(int rtpPort, const QString& ip = "::ffff:127.0.0.1")
{
    return {{"remoteIP", ip}, {"remoteRtpVideoPort", rtpPort}, {"remoteRtcpVideoPort", rtpPort + 1}};
}

struct NalStats
{
    int frames = 0;
    int idr = 0;
    int idrWithoutParameterSets = 0;
};

// Walks an Annex B stream: counts frames (slices starting a picture) and
// checks that SPS and PPS come before each IDR picture.
NalStats scanAnnexB(const QByteArray& data)
{
    NalStats stats;
    bool sps = false;
    bool pps = false;
    int i = 0;
    while (true)
    {
        const int start = data.indexOf(QByteArray("\x00\x00\x01", 3), i);
        if (start < 0 || start + 4 >= data.size())
            break;
        const int type = data[start + 3] & 0x1f;
        const bool firstSlice =
            (static_cast<unsigned char>(data[start + 4]) & 0x80) != 0; // first_mb_in_slice == 0
        if (type == 7)
            sps = true;
        else if (type == 8)
            pps = true;
        else if ((type == 1 || type == 5) && firstSlice)
        {
            ++stats.frames;
            if (type == 5)
            {
                ++stats.idr;
                if (!sps || !pps)
                    ++stats.idrWithoutParameterSets;
            }
            sps = pps = false;
        }
        i = start + 3;
    }
    return stats;
}
// A network namespace of its own, entered by a helper thread only: the
// sockets made there (the consumer's RTP output, the viewer's socket) see
// just its loopback, on which the test adds and takes away the viewer's
// address. Without it, a send to that address fails with "Network is
// unreachable", as it does while a link is down. Needs the right to make
// network namespaces (root in the test container).
class PrivateNetwork
{
public:
    // The viewer's address (a documentation address, on the private
    // loopback only).
    static constexpr const char* ViewerAddress = "192.0.2.1";

    ~PrivateNetwork()
    {
        for (int fd : {m_control, m_viewer, m_probe})
            if (fd >= 0)
                ::close(fd);
    }

    // Makes the namespace, brings its loopback up, binds the viewer's socket
    // and runs inside() in it; false (with the reason) when the namespace
    // cannot be made.
    bool start(const std::function<void()>& inside)
    {
        std::thread helper(
            [&]()
            {
                if (::unshare(CLONE_NEWNET) != 0)
                {
                    m_error = QString("unshare(CLONE_NEWNET): %1").arg(std::strerror(errno));
                    return;
                }
                m_control = ::socket(AF_INET, SOCK_DGRAM, 0);
                m_viewer = ::socket(AF_INET, SOCK_DGRAM, 0);
                m_probe = ::socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in any{};
                any.sin_family = AF_INET;
                socklen_t length = sizeof(any);
                if (!setUp("lo", true) ||
                    ::bind(m_viewer, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0 ||
                    ::getsockname(m_viewer, reinterpret_cast<sockaddr*>(&any), &length) != 0)
                {
                    m_error = QString("private loopback: %1").arg(std::strerror(errno));
                    return;
                }
                m_viewerPort = ntohs(any.sin_port);
                if (!setViewerAddress(true))
                    return;
                inside();
            });
        helper.join();
        return m_error.isEmpty();
    }
    QString errorText() const { return m_error; }
    int viewerPort() const { return m_viewerPort; }

    // Adds the viewer's address to the private loopback or takes it away
    // (the alias interface going down removes it).
    bool setViewerAddress(bool present)
    {
        if (present)
        {
            ifreq request{};
            std::strncpy(request.ifr_name, "lo:1", IFNAMSIZ - 1);
            auto* address = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
            address->sin_family = AF_INET;
            ::inet_pton(AF_INET, ViewerAddress, &address->sin_addr);
            if (::ioctl(m_control, SIOCSIFADDR, &request) != 0)
            {
                m_error = QString("SIOCSIFADDR: %1").arg(std::strerror(errno));
                return false;
            }
        }
        return setUp("lo:1", present);
    }

    // Sends one datagram to the viewer from a socket of the namespace, as
    // the consumer's output does: 0, or the errno of the refused send.
    int sendProbe() const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(m_viewerPort));
        ::inet_pton(AF_INET, ViewerAddress, &to.sin_addr);
        const char byte = 0;
        return ::sendto(m_probe, &byte, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 1 ? 0 : errno;
    }

    // Datagrams waiting for the viewer, read and counted.
    int drainViewer() const
    {
        char buffer[2048];
        int count = 0;
        while (::recv(m_viewer, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
            ++count;
        return count;
    }

private:
    bool setUp(const char* name, bool up)
    {
        ifreq request{};
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        if (::ioctl(m_control, SIOCGIFFLAGS, &request) != 0)
        {
            m_error = QString("SIOCGIFFLAGS %1: %2").arg(name, std::strerror(errno));
            return false;
        }
        if (up)
            request.ifr_flags |= IFF_UP;
        else
            request.ifr_flags &= ~IFF_UP;
        if (::ioctl(m_control, SIOCSIFFLAGS, &request) != 0)
        {
            m_error = QString("SIOCSIFFLAGS %1: %2").arg(name, std::strerror(errno));
            return false;
        }
        return true;
    }

    int m_control = -1;
    int m_viewer = -1;
    int m_probe = -1;
    int m_viewerPort = 0;
    QString m_error;
};
} // namespace

class RtpSenderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void liveVideoPlaysFromTheSdpAndStopsOnErase();
    void setUpRules();
    void p2pRewritesTheMediaPort();
    void stalePacketIsDroppedAndFailedRestartEndsTheConsumer();
    void registeredConsumerLivesThroughALinkFlap();

private:
    QTemporaryDir m_dir;
    RtspTestServer m_server;
    VexoCore::SharedPointerEx<ContextProducerManager> m_manager;
    std::shared_ptr<ContextProducer> m_pipeline;
};

void RtpSenderTest::initTestCase()
{
    registerPipelineMetaTypes();
    RtspTestServer::Options options;
    options.width = 640;
    options.height = 360;
    options.fps = 30;
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorText()));
    m_manager.reset(new ContextProducerManager(m_dir.filePath("archive")));
    QSignalSpy ready(m_manager.data(), &VexoCore::VexoThreadBase::initFinished);
    m_manager->start();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
    m_pipeline = m_manager->createContextProducer(
        QJsonObject{{"source", m_server.url()}, {"deviceTypeCode", ReaderStreamProducer::RtspCamera}});
    QTRY_VERIFY_WITH_TIMEOUT(!m_pipeline->outputParams().isNull(), 30000);
}

void RtpSenderTest::cleanupTestCase()
{
    m_pipeline.reset();
    m_manager.reset();
    m_server.stop();
}

void RtpSenderTest::liveVideoPlaysFromTheSdpAndStopsOnErase()
{
    ConsumerManager consumers;
    QSignalSpy managerReady(&consumers, &VexoCore::VexoThreadBase::initFinished);
    consumers.start();
    QTRY_VERIFY_WITH_TIMEOUT(!managerReady.isEmpty(), 10000);

    const int port = RtpSenderStreamConsumer::pickLocalPorts().first;
    auto consumer = std::make_shared<RtpSenderStreamConsumer>(m_pipeline->key());
    consumer->setNetParams(directParams(port));
    consumer->onReaderStartedSlot(m_pipeline->outputParams());
    connect(m_pipeline.get(), &ContextProducer::videoPacketReadySignal, consumer.get(),
            &RtpSenderStreamConsumer::videoPacketReadySlot);
    connect(m_pipeline.get(), &ContextProducer::outputParamsReadySignal, consumer.get(),
            &RtpSenderStreamConsumer::onReaderStartedSlot);

    // Direct set-up: rtp to the plain IPv4 address, even local RTP port and
    // RTCP on the next one, packets of at most 512 bytes.
    const QString locator = consumer->locator();
    QVERIFY2(locator.startsWith(QString("rtp://127.0.0.1:%1?rtcpport=%2&").arg(port).arg(port + 1)),
             qPrintable(locator));
    QVERIFY(locator.endsWith("&pkt_size=512"));
    const QUrlQuery query(QUrl(locator).query());
    const int localRtp = query.queryItemValue("localrtpport").toInt();
    QCOMPARE(localRtp % 2, 0);
    QCOMPARE(query.queryItemValue("localrtcpport").toInt(), localRtp + 1);

    const QString sdp = consumer->sdp();
    QVERIFY(sdp.contains("c=IN IP4 127.0.0.1"));
    QVERIFY(sdp.contains(QString("m=video %1 RTP/AVP 96").arg(port)));
    QVERIFY(sdp.contains("a=rtpmap:96 H264/90000"));
    QVERIFY(!sdp.contains("sprop-parameter-sets"));
    const QString sdpFile = m_dir.filePath("live.sdp");
    {
        QFile file(sdpFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(sdp.toUtf8());
    }

    const QString received = m_dir.filePath("received.h264");
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start("ffmpeg", {"-nostdin", "-v", "error", "-protocol_whitelist", "file,udp,rtp", "-i", sdpFile,
                            "-t", "5", "-c", "copy", "-f", "h264", "-y", received});
    QVERIFY(player.waitForStarted(10000));
    QVERIFY(waitUdpBound(quint16(port))); // the player listens
    consumer->start(QThread::InheritPriority);
    QVERIFY(!consumer->sdp().trimmed().isEmpty());
    consumers.appendConsumer(consumer);
    const std::string key = consumer->key();
    // Fired when the consumer's own destructor is done (its thread ended, its
    // output closed): nothing is sent after.
    QSignalSpy consumerEnded(consumer.get(), &QObject::destroyed);
    consumer.reset();

    if (!player.waitForFinished(60000))
        player.kill();
    QFile file(received);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(player.readAll()));
    const NalStats stats = scanAnnexB(file.readAll());
    QVERIFY2(stats.frames >= 100, qPrintable(QString::number(stats.frames)));
    QVERIFY(stats.idr >= 1);
    QCOMPARE(stats.idrWithoutParameterSets, 0);

    // While registered the consumer keeps sending; erased, it stops.
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress::LocalHost, quint16(port)));
    QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingDatagrams(), 5000);
    emit consumers.eraseByKeySignal(QString::fromStdString(key));
    QTRY_VERIFY_WITH_TIMEOUT(!consumers.consumerByKey(key), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(consumerEnded.count(), 1, 30000);
    // A datagram on loopback is queued at the socket when its send returns.
    while (listener.hasPendingDatagrams())
        listener.receiveDatagram();
    QVERIFY(!listener.hasPendingDatagrams());
}

void RtpSenderTest::setUpRules()
{
    const SpParamsList params = m_pipeline->outputParams();
    QCOMPARE(params->size(), 2); // video and audio: only video is sent
    const int port = RtpSenderStreamConsumer::pickLocalPorts().first;

    const auto failure = [&](const QMap<QString, QVariant>& net, const SpParamsList& list) -> QString
    {
        RtpSenderStreamConsumer consumer(m_pipeline->key());
        consumer.setNetParams(net);
        try
        {
            consumer.onReaderStartedSlot(list);
        }
        catch (const std::runtime_error& e)
        {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    QVERIFY(failure({}, params).endsWith("_netParams is empty"));
    QVERIFY(failure(directParams(port), SpParamsList()).endsWith("output_params is null"));
    QVERIFY(failure(directParams(port), SpParamsList(new ParamsList())).endsWith("output_params is empty"));
    QVERIFY(failure(directParams(80), params).contains("remoteRtpVideoPort is not a port in 1024-65535"));
    QVERIFY(failure(directParams(port, "127.0.0.1?localrtpport=5"), params).contains("remoteIP"));
    QVERIFY(failure(directParams(port), params).isEmpty());

    RtpSenderStreamConsumer consumer(m_pipeline->key());
    consumer.setNetParams(directParams(port));
    consumer.onReaderStartedSlot(params);
    QCOMPARE(consumer.sdp().count("m="), 1);
}

void RtpSenderTest::p2pRewritesTheMediaPort()
{
    const auto local = RtpSenderStreamConsumer::pickLocalPorts();
    QMap<QString, QVariant> net{{"isP2PMode", true},           {"remoteIP", "127.0.0.1"},
                                {"remoteRtpVideoPort", 50000}, {"remoteRtcpVideoPort", 50001},
                                {"localRtpPort", local.first}, {"localRtcpPort", local.second}};
    RtpSenderStreamConsumer withoutRewrite(m_pipeline->key());
    withoutRewrite.setNetParams(net);
    withoutRewrite.onReaderStartedSlot(m_pipeline->outputParams());
    QVERIFY(withoutRewrite.locator().contains(QString("localrtpport=%1&").arg(local.first)));
    QVERIFY(withoutRewrite.sdp().contains("m=video 50000 "));

    net["localRtpVideoPort"] = 60000;
    const auto other = RtpSenderStreamConsumer::pickLocalPorts();
    net["localRtpPort"] = other.first;
    net["localRtcpPort"] = other.second;
    RtpSenderStreamConsumer rewritten(m_pipeline->key());
    rewritten.setNetParams(net);
    rewritten.onReaderStartedSlot(m_pipeline->outputParams());
    QVERIFY(rewritten.sdp().contains("m=video 60000 "));
    QVERIFY(!rewritten.sdp().contains("50000"));
}

void RtpSenderTest::stalePacketIsDroppedAndFailedRestartEndsTheConsumer()
{
    LogCapture log;
    const int port = RtpSenderStreamConsumer::pickLocalPorts().first;
    RtpSenderStreamConsumer consumer(m_pipeline->key());
    consumer.setNetParams(directParams(port));
    consumer.onReaderStartedSlot(m_pipeline->outputParams());
    const VexoCore::TimedSharedPointer<const fpp::Packet> packet(
        std::make_shared<const fpp::Packet>(fpp::MediaType::Video));
    const auto at = packet.createdAt() + std::chrono::milliseconds(5100);
    consumer.setClock([at]() { return at; });
    QSignalSpy ready(&consumer, &VexoCore::VexoThreadBase::initFinished);
    consumer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
    QMetaObject::invokeMethod(&consumer, "videoPacketReadySlot", Qt::QueuedConnection,
                              Q_ARG(VexoCore::TimedSharedPointer<const fpp::Packet>, packet));
    QTRY_COMPARE_WITH_TIMEOUT(log.count("Pointer has been originated at least 5 seconds ago"), 1, 5000);
    QVERIFY(consumer.isRunning());

    // A set-up that fails in the consumer's own thread (a pipeline restart)
    // is logged and ends the consumer cleanly.
    consumer.setNetParams({});
    QSignalSpy finished(&consumer, &QThread::finished);
    QMetaObject::invokeMethod(&consumer, "onReaderStartedSlot", Qt::QueuedConnection,
                              Q_ARG(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>>,
                                    m_pipeline->outputParams()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(log.count("_netParams is empty"), 1);
}

void RtpSenderTest::registeredConsumerLivesThroughALinkFlap()
{
    LogCapture log;
    ConsumerManager consumers;
    QSignalSpy managerReady(&consumers, &VexoCore::VexoThreadBase::initFinished);
    consumers.start();
    QTRY_VERIFY_WITH_TIMEOUT(!managerReady.isEmpty(), 10000);

    // The consumer's RTP output is set up (its sockets made) inside the
    // private network, towards the viewer's address there.
    auto consumer = std::make_shared<RtpSenderStreamConsumer>(m_pipeline->key());
    PrivateNetwork network;
    QString setUpError;
    const bool made = network.start(
        [&]()
        {
            consumer->setNetParams(directParams(network.viewerPort(), PrivateNetwork::ViewerAddress));
            try
            {
                consumer->onReaderStartedSlot(m_pipeline->outputParams());
            }
            catch (const std::exception& e)
            {
                setUpError = e.what();
            }
        });
    if (!made)
        QSKIP(qPrintable("no private network namespace here: " + network.errorText()));
    QVERIFY2(setUpError.isEmpty(), qPrintable(setUpError));

    std::atomic<int> fed{0};
    connect(m_pipeline.get(), &ContextProducer::videoPacketReadySignal, consumer.get(),
            &RtpSenderStreamConsumer::videoPacketReadySlot);
    connect(
        m_pipeline.get(), &ContextProducer::videoPacketReadySignal, consumer.get(),
        [&fed](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++fed; }, Qt::DirectConnection);
    consumer->start(QThread::InheritPriority);
    consumers.appendConsumer(consumer);
    const std::string key = consumer->key();
    const ConsumerBase* registered = consumer.get();
    consumer.reset();

    int received = 0;
    const auto receivedNow = [&]()
    {
        received += network.drainViewer();
        return received;
    };
    QTRY_VERIFY_WITH_TIMEOUT(receivedNow() > 30, 10000);

    // The link goes: every send of the next second of video is refused.
    QVERIFY2(network.setViewerAddress(false), qPrintable(network.errorText()));
    QCOMPARE(network.sendProbe(), ENETUNREACH);
    network.drainViewer();
    const int fedBefore = fed;
    QTRY_VERIFY_WITH_TIMEOUT(fed >= fedBefore + 30, 10000);
    QCOMPARE(network.sendProbe(), ENETUNREACH);
    QCOMPARE(network.drainViewer(), 0);

    // The link is back: the same registered consumer delivers again.
    QVERIFY2(network.setViewerAddress(true), qPrintable(network.errorText()));
    QCOMPARE(network.sendProbe(), 0);
    received = -1; // the probe's datagram
    QTRY_VERIFY_WITH_TIMEOUT(receivedNow() > 30, 10000);
    const auto found = consumers.consumerByKey(key);
    QCOMPARE(found.get(), registered);
    QCOMPARE(consumers.count(), 1);
    QVERIFY(found->isRunning());
    QCOMPARE(log.count("Write failed"), 0);

    disconnect(m_pipeline.get(), &ContextProducer::videoPacketReadySignal, found.get(), nullptr);
    emit consumers.eraseByKeySignal(QString::fromStdString(key));
    QTRY_VERIFY_WITH_TIMEOUT(!consumers.consumerByKey(key), 10000);
}

QTEST_GUILESS_MAIN(RtpSenderTest)
#include "tst_rtpSender.moc"
