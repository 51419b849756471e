// The live output to an RTMP ingest, against an ffmpeg listener on loopback
// fed by a reader on the RTSP test server: H.264 passed through with silent
// AAC kept level with it, stop closing the stream, the output URL rules, and
// an ingest that goes away.
#include "FreePort.h"
#include "LogCapture.h"
#include "OutputParams.h"
#include "RtspTestServer.h"
#include "TestMedia.h"
#include "vexoCore/JsonText.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"
#include "vexoRestreamer/producers/YouTubeStreamProducer.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
const QString StreamKey = QStringLiteral("ab12-cd34-ef56-gh78");

// ffmpeg accepting one RTMP publish on loopback and copying it into a file,
// packets before the first key frame included.
class RtmpListener
{
public:
    // A listener on a new port, or on the port given (one that listened
    // before).
    explicit RtmpListener(const QString& file, int port = 0) : m_port(port > 0 ? port : freeTcpPort())
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("ffmpeg", {"-nostdin", "-v", "error", "-listen", "1", "-i",
                                   QString("rtmp://127.0.0.1:%1/live/%2").arg(m_port).arg(StreamKey), "-c",
                                   "copy", "-copyinkf", "-y", file});
        m_process.waitForStarted(10000);
        m_listening = waitTcpListening(quint16(m_port));
    }
    ~RtmpListener()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString serverUrl() const { return QString("rtmp://127.0.0.1:%1/live").arg(m_port); }
    QProcess& process() { return m_process; }
    bool listening() const { return m_listening; }
    int port() const { return m_port; }

private:
    int m_port;
    bool m_listening = false;
    QProcess m_process;
};

// First and last packet time stamps (s) of one stream of a file.
QPair<double, double> packetSpan(const QString& file, int streamIndex)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-of", "json", "-show_entries", "packet=pts_time",
                            "-select_streams", QString::number(streamIndex), file});
    probe.waitForFinished(60000);
    const QJsonArray packets =
        VexoCore::JsonText::parse(probe.readAllStandardOutput()).object().value("packets").toArray();
    double first = 1e9;
    double last = -1e9;
    for (const auto& packet : packets)
    {
        const double t = packet.toObject().value("pts_time").toString().toDouble();
        first = std::min(first, t);
        last = std::max(last, t);
    }
    return {first, last};
}
} // namespace

class YouTubeLiveTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void outputUrlRules_data();
    void outputUrlRules();
    void startBeforeParametersFailsThenStreamsLevelTracks();
    void vanishedIngestStopsTheLiveOutput();

private:
    void startReader();
    bool waitForProducerThread(YouTubeStreamProducer* producer);
    // Waits until the reader has handed on `count` more video packets and the
    // producer's thread has taken them.
    bool waitForVideoPackets(YouTubeStreamProducer* producer, int count);

    QTemporaryDir m_dir;
    RtspTestServer m_server;
    std::unique_ptr<ReaderStreamProducer> m_reader;
    SpParamsList m_outputParams;
};

void YouTubeLiveTest::initTestCase()
{
    registerPipelineMetaTypes();
    RtspTestServer::Options options;
    options.width = 640;
    options.height = 360;
    options.fps = 25;
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorText()));
    startReader();
    QVERIFY(!m_outputParams.isNull());
}

void YouTubeLiveTest::cleanupTestCase()
{
    m_reader.reset();
    m_server.stop();
}

void YouTubeLiveTest::startReader()
{
    m_reader = std::make_unique<ReaderStreamProducer>("{reader}");
    QObject context;
    connect(m_reader.get(), &ReaderStreamProducer::readerStarted, &context,
            [this](SpParamsList input) { m_outputParams = OutputParams::make(input, false, false); });
    QSignalSpy ready(m_reader.get(), &VexoCore::VexoThreadBase::initFinished);
    m_reader->start();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
    emit m_reader->startReadSignal(m_server.url(), ReaderStreamProducer::RtspCamera);
    QTRY_VERIFY_WITH_TIMEOUT(!m_outputParams.isNull(), 30000);
}

bool YouTubeLiveTest::waitForProducerThread(YouTubeStreamProducer* producer)
{
    bool answered = false;
    QMetaObject::invokeMethod(
        producer, [&answered]() { answered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&]() { return answered; }, 8000);
}

void YouTubeLiveTest::outputUrlRules_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("url");
    QTest::newRow("rtmp") << "rtmp://a.rtmp.youtube.com/live2"
                          << "ab-12.x_y~z"
                          << "rtmp://a.rtmp.youtube.com/live2/ab-12.x_y~z";
    QTest::newRow("rtmps, trailing slash kept") << "rtmps://host:443/live2/"
                                                << "k"
                                                << "rtmps://host:443/live2//k";
    QTest::newRow("http") << "http://host/live"
                          << "k"
                          << "";
    QTest::newRow("file") << "file:///tmp/x"
                          << "k"
                          << "";
    QTest::newRow("no host") << "rtmp:///live"
                             << "k"
                             << "";
    QTest::newRow("user info") << "rtmp://u:p@host/live"
                               << "k"
                               << "";
    QTest::newRow("key with slash") << "rtmp://host/live"
                                    << "a/../b"
                                    << "";
    QTest::newRow("key with query") << "rtmp://host/live"
                                    << "k?x=1"
                                    << "";
    QTest::newRow("empty key") << "rtmp://host/live"
                               << ""
                               << "";
}

void YouTubeLiveTest::outputUrlRules()
{
    QFETCH(QString, server);
    QFETCH(QString, key);
    QFETCH(QString, url);
    if (url.isEmpty())
    {
        try
        {
            YouTubeStreamProducer::outputUrl(server, key);
            QFAIL("accepted");
        }
        catch (const std::runtime_error& e)
        {
            if (key.size() > 1)
                QVERIFY(!QString(e.what()).contains(key));
        }
    }
    else
    {
        QCOMPARE(QString::fromStdString(YouTubeStreamProducer::outputUrl(server, key)), url);
    }
}

bool YouTubeLiveTest::waitForVideoPackets(YouTubeStreamProducer* producer, int count)
{
    const auto seen = std::make_shared<std::atomic<int>>(0);
    QObject context;
    connect(
        m_reader.get(), &ReaderStreamProducer::videoPacketReady, &context,
        [seen](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++*seen; }, Qt::DirectConnection);
    return QTest::qWaitFor([seen, count] { return seen->load() >= count; }, 120000) &&
           waitForProducerThread(producer);
}

void YouTubeLiveTest::startBeforeParametersFailsThenStreamsLevelTracks()
{
    LogCapture log;
    const QString file = m_dir.filePath("live.flv");
    RtmpListener listener(file);
    QVERIFY(listener.listening());
    YouTubeStreamProducer producer("{pipeline}");
    QSignalSpy ready(&producer, &VexoCore::VexoThreadBase::initFinished);
    producer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
    connect(m_reader.get(), &ReaderStreamProducer::videoPacketReady, &producer,
            [&producer](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
            { producer.onVideoPacketReadySlot(packet); });
    const SpDto start = VexoCore::DTO::makeShared(
        VexoCore::DTO{{"serverURL", listener.serverUrl()}, {"streamKey", StreamKey}});

    emit producer.startSignal(SpDto());
    QVERIFY(waitForProducerThread(&producer));
    QVERIFY(log.contains("DTO is absent"));
    QCOMPARE(producer.liveStatus().value("state").toString(), QString("off"));

    // No output parameters yet: the start waits for the camera's first
    // picture, sends nothing and logs no failure.
    emit producer.startSignal(start);
    QVERIFY(waitForProducerThread(&producer));
    QVERIFY(!producer.isStarted());
    QCOMPARE(producer.liveStatus(),
             (QJsonObject{
                 {"state", "retrying"}, {"reason", "waiting for the camera's picture"}, {"retryInMs", 0}}));
    QVERIFY(!log.contains("YouTube stream stopped"));

    // The picture comes: the stream starts by itself.
    const SpParamsList params = m_outputParams;
    QMetaObject::invokeMethod(
        &producer, [&producer, params]() { producer.onReaderStartedSlot(params); }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(producer.isStarted(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(producer.liveStatus(), (QJsonObject{{"state", "streaming"}}), 20000);
    // Ten seconds of the camera's pictures (it sends 25 a second) go out,
    // however long the machine takes for them.
    QVERIFY(waitForVideoPackets(&producer, 10 * 25));
    emit producer.stopSignal();
    emit producer.stopSignal();
    QVERIFY(waitForProducerThread(&producer));
    QVERIFY(!producer.isStarted());
    QCOMPARE(producer.liveStatus(), (QJsonObject{{"state", "off"}}));
    // Closing the stream ends the listener's input.
    QVERIFY(listener.process().waitForFinished(20000));

    const QJsonObject probe = TestMedia::probe(file);
    const QJsonArray streams = probe.value("streams").toArray();
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams[0].toObject().value("codec_name").toString(), QString("h264"));
    QCOMPARE(streams[1].toObject().value("codec_name").toString(), QString("aac"));
    QCOMPARE(streams[1].toObject().value("sample_rate").toString(), QString("44100"));
    QCOMPARE(streams[1].toObject().value("channels").toInt(), 2);
    const auto video = packetSpan(file, 0);
    const auto audio = packetSpan(file, 1);
    const double videoSpan = video.second - video.first;
    const double audioSpan = audio.second - audio.first;
    QVERIFY2(videoSpan > 8, qPrintable(QString::number(videoSpan)));
    QVERIFY2(qAbs(videoSpan - audioSpan) < 0.2, qPrintable(QString("%1 %2").arg(videoSpan).arg(audioSpan)));
    QVERIFY2(qAbs(video.first - audio.first) < 0.2,
             qPrintable(QString("%1 %2").arg(video.first).arg(audio.first)));
    for (const QString& line : log.lines())
        QVERIFY2(!line.contains(StreamKey), qPrintable(line));
}

void YouTubeLiveTest::vanishedIngestStopsTheLiveOutput()
{
    LogCapture log;
    auto listener = std::make_unique<RtmpListener>(m_dir.filePath("gone.flv"));
    QVERIFY(listener->listening());
    const int port = listener->port();
    YouTubeStreamProducer producer("{pipeline}");
    QSignalSpy ready(&producer, &VexoCore::VexoThreadBase::initFinished);
    producer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
    connect(m_reader.get(), &ReaderStreamProducer::videoPacketReady, &producer,
            [&producer](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
            { producer.onVideoPacketReadySlot(packet); });
    const SpParamsList params = m_outputParams;
    QMetaObject::invokeMethod(
        &producer, [&producer, params]() { producer.onReaderStartedSlot(params); }, Qt::QueuedConnection);
    emit producer.startSignal(VexoCore::DTO::makeShared(
        VexoCore::DTO{{"serverURL", listener->serverUrl()}, {"streamKey", StreamKey}}));
    QTRY_VERIFY_WITH_TIMEOUT(producer.isStarted(), 20000);
    QVERIFY(waitForVideoPackets(&producer, 2 * 25));
    listener->process().kill();
    listener->process().waitForFinished(5000);
    listener.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!producer.isStarted(), 20000);
    QVERIFY(log.contains("YouTube stream stopped"));
    // The producer still answers, and tries again after growing pauses
    // while nothing listens: the loss is logged once.
    QVERIFY(waitForProducerThread(&producer));
    QTRY_COMPARE_WITH_TIMEOUT(producer.liveStatus().value("state").toString(), QString("retrying"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(producer.liveStatus().value("retryInMs").toInt() >= 4000, 20000);
    QCOMPARE(log.count("YouTube stream stopped"), 1);

    // The ingest comes back on its port: so does the stream.
    RtmpListener back(m_dir.filePath("back.flv"), port);
    QVERIFY(back.listening());
    QTRY_VERIFY_WITH_TIMEOUT(producer.isStarted(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(producer.liveStatus(), (QJsonObject{{"state", "streaming"}}), 20000);
    QVERIFY(waitForVideoPackets(&producer, 2 * 25));
    QCOMPARE(log.count("YouTube stream is back"), 1);
    QCOMPARE(log.count("YouTube stream stopped"), 1);
    emit producer.stopSignal();
    QVERIFY(waitForProducerThread(&producer));
    QCOMPARE(producer.liveStatus(), (QJsonObject{{"state", "off"}}));
    QVERIFY(back.process().waitForFinished(20000));
    QVERIFY(TestMedia::probe(m_dir.filePath("back.flv")).value("streams").toArray().size() == 2);
    for (const QString& line : log.lines())
        QVERIFY2(!line.contains(StreamKey), qPrintable(line));
}

QTEST_GUILESS_MAIN(YouTubeLiveTest)
#include "tst_youtubeLive.moc"
