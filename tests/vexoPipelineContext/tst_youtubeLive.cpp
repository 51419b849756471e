// The live output to an RTMP ingest, against an ffmpeg listener on loopback
// fed by a reader on the RTSP test server: H.264 passed through with silent
// AAC kept level with it, stop closing the stream, the output URL rules, an
// ingest that goes away, the reason a start fails for (the key check, an
// ingest that refuses the stream, one that cannot be reached or found), and
// the retry's pauses that double up to the longest.
#include "FreePort.h"
#include "LogCapture.h"
#include "OutputParams.h"
#include "RtmpListener.h"
#include "RtmpRefusingIngest.h"
#include "RtspTestServer.h"
#include "TestMedia.h"
#include "vexoCore/JsonText.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"
#include "vexoRestreamer/producers/YouTubeStreamProducer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
// Has only letters, digits and hyphens, so it passes the key check. It is also distinctive enough
// that finding it in a log line means the key itself was printed, which three of the tests look
// for.
const QString StreamKey = QStringLiteral("ab12-cd34-ef56-gh78");

// Joins the values with spaces for failure messages, for example "50 100 200 400".
QString text(const QList<int>& values)
{
    QStringList out;
    for (const int value : values)
        out << QString::number(value);
    return out.join(' ');
}

// First and last packet time stamps (s) of one stream of a file.
QPair<double, double> packetSpan(const QString& file, int streamIndex)
{
    // ffprobe lists the packets of the one selected stream as JSON, each with its presentation
    // time in pts_time.
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-of", "json", "-show_entries", "packet=pts_time",
                            "-select_streams", QString::number(streamIndex), file});
    probe.waitForFinished(60000);
    const QJsonArray packets =
        VexoCore::JsonText::parse(probe.readAllStandardOutput()).object().value("packets").toArray();
    // The start values lie outside any real time stamp. A stream without packets therefore returns
    // {1e9, -1e9}, a hugely negative span that fails the length check in the caller.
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

// One RTSP server and one reader run for the whole class, and initTestCase stores the camera's
// output parameters for all tests. The tests that stream build their own producer, hand it those
// parameters in its own thread, then drive it with startSignal and stopSignal and watch it through
// liveStatus(), isStarted() and the captured log.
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
    void startFailuresTellTheirReason_data();
    void startFailuresTellTheirReason();
    void retryPausesDoubleUpToTheLongest();

private:
    void startReader();
    bool waitForProducerThread(YouTubeStreamProducer* producer);
    // Waits until the reader has handed on `count` more video packets and the
    // producer's thread has taken them.
    bool waitForVideoPackets(YouTubeStreamProducer* producer, int count);
    // A producer with short retry pauses, started, with the camera's
    // parameters.
    std::unique_ptr<YouTubeStreamProducer> startedProducer(int firstRetryMs, int longestRetryMs);

    QTemporaryDir m_dir;
    RtspTestServer m_server;
    std::unique_ptr<ReaderStreamProducer> m_reader;
    // Null until startReader has seen the reader start. Tests copy it to a local before queuing it
    // to a producer, so the producer's thread does not read this member.
    SpParamsList m_outputParams;
};

void YouTubeLiveTest::initTestCase()
{
    // Arguments of queued signals must be known to Qt's meta-type system before the first one is
    // sent between threads.
    registerPipelineMetaTypes();
    RtspTestServer::Options options;
    options.width = 640;
    options.height = 360;
    // The packet counts in the tests, such as 10 * 25, are seconds multiplied by this rate.
    options.fps = 25;
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorText()));
    startReader();
    // A failed check inside startReader returns from that function only, so the result is checked
    // again here to end the set-up too.
    QVERIFY(!m_outputParams.isNull());
}

void YouTubeLiveTest::cleanupTestCase()
{
    // The reader goes first, while its server still runs, so it does not see its source vanish
    // during the clean-up.
    m_reader.reset();
    m_server.stop();
}

void YouTubeLiveTest::startReader()
{
    m_reader = std::make_unique<ReaderStreamProducer>("{reader}");
    // Lives in the test's thread, so the slot below runs there while the event loop spins in the
    // waits. When it goes out of scope the connection ends, and a later readerStarted no longer
    // changes m_outputParams.
    QObject context;
    connect(m_reader.get(), &ReaderStreamProducer::readerStarted, &context,
            [this](SpParamsList input) { m_outputParams = OutputParams::make(input, false, false); });
    // The spy is made before start(), otherwise a quick thread could finish its set-up unseen and
    // the wait would time out.
    QSignalSpy ready(m_reader.get(), &VexoCore::VexoThreadBase::initFinished);
    m_reader->start();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
    emit m_reader->startReadSignal(m_server.url(), ReaderStreamProducer::RtspCamera);
    QTRY_VERIFY_WITH_TIMEOUT(!m_outputParams.isNull(), 30000);
}

bool YouTubeLiveTest::waitForProducerThread(YouTubeStreamProducer* producer)
{
    // Posts a call to the producer and waits until it has run. Events posted to one object are
    // handled in order, so a true result also means that the calls queued to the producer before
    // it have been handled. Returns false after 8 seconds without an answer.
    bool answered = false;
    QMetaObject::invokeMethod(
        producer, [&answered]() { answered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&]() { return answered; }, 8000);
}

void YouTubeLiveTest::outputUrlRules_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("key");
    // An empty url marks a row whose server or key must be refused with an exception.
    QTest::addColumn<QString>("url");
    QTest::newRow("rtmp") << "rtmp://a.rtmp.youtube.com/live2"
                          << "ab-12.x_y~z"
                          << "rtmp://a.rtmp.youtube.com/live2/ab-12.x_y~z";
    // The key is appended after a slash of its own and nothing is collapsed: "live2/" plus "/"
    // plus "k" gives "live2//k".
    QTest::newRow("rtmps, trailing slash kept") << "rtmps://host:443/live2/"
                                                << "k"
                                                << "rtmps://host:443/live2//k";
    QTest::newRow("http") << "http://host/live"
                          << "k"
                          << "";
    QTest::newRow("file") << "file:///tmp/x"
                          << "k"
                          << "";
    // Three slashes leave the host part empty.
    QTest::newRow("no host") << "rtmp:///live"
                             << "k"
                             << "";
    QTest::newRow("user info") << "rtmp://u:p@host/live"
                               << "k"
                               << "";
    // A slash in the key would add path segments to the URL, here even a step upwards.
    QTest::newRow("key with slash") << "rtmp://host/live"
                                    << "a/../b"
                                    << "";
    // A question mark would turn the rest of the key into a query string.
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
            // The result is ignored because the call has to throw; reaching the next line fails
            // the row.
            YouTubeStreamProducer::outputUrl(server, key);
            QFAIL("accepted");
        }
        catch (const std::runtime_error& e)
        {
            // The error text must not give the key away. Keys of one character or none are left
            // out: "k" may occur in any ordinary word, and an empty string is contained in every
            // text.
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
    // Shared by value with both lambdas, so the counter outlives this function if the reader's
    // thread is still inside the slot on return. It is atomic because that thread increments it
    // while this one reads it.
    const auto seen = std::make_shared<std::atomic<int>>(0);
    QObject context;
    // The direct connection counts in the emitting thread. Slots are called in the order they were
    // connected, and the callers connect the producer first, so a packet is already on its way to
    // the producer when it is counted here.
    connect(
        m_reader.get(), &ReaderStreamProducer::videoPacketReady, &context,
        [seen](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++*seen; }, Qt::DirectConnection);
    // The second wait queues behind the counted packets, so true means the producer has taken
    // them, not just that the reader has sent them. The limit of 120 seconds is for slow machines.
    return QTest::qWaitFor([seen, count] { return seen->load() >= count; }, 120000) &&
           waitForProducerThread(producer);
}

void YouTubeLiveTest::startBeforeParametersFailsThenStreamsLevelTracks()
{
    LogCapture log;
    const QString file = m_dir.filePath("live.flv");
    RtmpListener listener(file, "live", StreamKey);
    QVERIFY(listener.listening());
    YouTubeStreamProducer producer("{pipeline}");
    QSignalSpy ready(&producer, &VexoCore::VexoThreadBase::initFinished);
    producer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
    // With the producer as context object the lambda runs in the producer's thread, not in the
    // reader's.
    connect(m_reader.get(), &ReaderStreamProducer::videoPacketReady, &producer,
            [&producer](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
            { producer.onVideoPacketReadySlot(packet); });
    const SpDto start = VexoCore::DTO::makeShared(
        VexoCore::DTO{{"serverURL", listener.serverUrl()}, {"streamKey", StreamKey}});

    // A start without any data must be logged and leave the state at "off", with nothing to retry.
    emit producer.startSignal(SpDto());
    QVERIFY(waitForProducerThread(&producer));
    QVERIFY(log.contains("DTO is absent"));
    QCOMPARE(producer.liveStatus().value("state").toString(), QString("off"));

    // No output parameters yet: the start waits for the camera's first
    // picture, sends nothing and logs no failure.
    emit producer.startSignal(start);
    QVERIFY(waitForProducerThread(&producer));
    QVERIFY(!producer.isStarted());
    // The whole object is compared, so an extra or missing field fails as well. Here retryInMs is
    // 0, since the start waits for parameters and not for a pause to pass.
    QCOMPARE(producer.liveStatus(),
             (QJsonObject{
                 {"state", "retrying"}, {"reason", "waiting for the camera's picture"}, {"retryInMs", 0}}));
    QVERIFY(!log.contains("YouTube stream stopped"));

    // The picture comes: the stream starts by itself.
    const SpParamsList params = m_outputParams;
    // Only the parameters are delivered here and startSignal is not sent again, so the stream can
    // start only if the producer has kept the earlier request.
    QMetaObject::invokeMethod(
        &producer, [&producer, params]() { producer.onReaderStartedSlot(params); }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(producer.isStarted(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(producer.liveStatus(), (QJsonObject{{"state", "streaming"}}), 20000);
    // Ten seconds of the camera's pictures (it sends 25 a second) go out,
    // however long the machine takes for them.
    QVERIFY(waitForVideoPackets(&producer, 10 * 25));
    // The second stop reaches a producer that is already stopped and must change nothing: the
    // state stays "off".
    emit producer.stopSignal();
    emit producer.stopSignal();
    QVERIFY(waitForProducerThread(&producer));
    QVERIFY(!producer.isStarted());
    QCOMPARE(producer.liveStatus(), (QJsonObject{{"state", "off"}}));
    // Closing the stream ends the listener's input.
    QVERIFY(listener.process().waitForFinished(20000));

    const QJsonObject probe = TestMedia::probe(file);
    const QJsonArray streams = probe.value("streams").toArray();
    // The file must hold two tracks, video as stream 0 and audio as stream 1; packetSpan below
    // relies on the same order.
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams[0].toObject().value("codec_name").toString(), QString("h264"));
    QCOMPARE(streams[1].toObject().value("codec_name").toString(), QString("aac"));
    // ffprobe gives the sample rate as a string but the channel count as a number, hence the
    // different conversions.
    QCOMPARE(streams[1].toObject().value("sample_rate").toString(), QString("44100"));
    QCOMPARE(streams[1].toObject().value("channels").toInt(), 2);
    const auto video = packetSpan(file, 0);
    const auto audio = packetSpan(file, 1);
    const double videoSpan = video.second - video.first;
    const double audioSpan = audio.second - audio.first;
    // 250 pictures at 25 a second span about 9.96 seconds, so the limit of 8 leaves room for some
    // missing at either end.
    QVERIFY2(videoSpan > 8, qPrintable(QString::number(videoSpan)));
    // 0.2 seconds is five pictures at 25 a second, or between eight and nine AAC frames of 1024
    // samples at 44100 Hz. A silent track that ran ahead or fell behind would exceed it.
    QVERIFY2(qAbs(videoSpan - audioSpan) < 0.2, qPrintable(QString("%1 %2").arg(videoSpan).arg(audioSpan)));
    // Equal lengths alone would also pass with one track shifted as a whole, so the starts are
    // compared too.
    QVERIFY2(qAbs(video.first - audio.first) < 0.2,
             qPrintable(QString("%1 %2").arg(video.first).arg(audio.first)));
    for (const QString& line : log.lines())
        QVERIFY2(!line.contains(StreamKey), qPrintable(line));
}

void YouTubeLiveTest::vanishedIngestStopsTheLiveOutput()
{
    LogCapture log;
    // Held by pointer so that it can be destroyed in the middle of the test, which frees its port
    // for the second listener.
    auto listener = std::make_unique<RtmpListener>(m_dir.filePath("gone.flv"), "live", StreamKey);
    QVERIFY(listener->listening());
    // The producer retries the URL it was given, so the ingest that comes back has to use this
    // same port.
    const int port = listener->port();
    YouTubeStreamProducer producer("{pipeline}");
    QSignalSpy ready(&producer, &VexoCore::VexoThreadBase::initFinished);
    producer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 10000);
    connect(m_reader.get(), &ReaderStreamProducer::videoPacketReady, &producer,
            [&producer](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
            { producer.onVideoPacketReadySlot(packet); });
    const SpParamsList params = m_outputParams;
    // The parameters are queued ahead of the start here, the reverse of the previous test, so the
    // producer need not wait for a picture.
    QMetaObject::invokeMethod(
        &producer, [&producer, params]() { producer.onReaderStartedSlot(params); }, Qt::QueuedConnection);
    emit producer.startSignal(VexoCore::DTO::makeShared(
        VexoCore::DTO{{"serverURL", listener->serverUrl()}, {"streamKey", StreamKey}}));
    QTRY_VERIFY_WITH_TIMEOUT(producer.isStarted(), 20000);
    // About two seconds of video go out first, so that the loss hits a running stream and not a
    // start.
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
    // Nothing calls setRetryPauses here, so the producer's own default pauses apply and must have
    // reached 4 seconds within the 20 allowed.
    QTRY_VERIFY_WITH_TIMEOUT(producer.liveStatus().value("retryInMs").toInt() >= 4000, 20000);
    QCOMPARE(log.count("YouTube stream stopped"), 1);

    // The ingest comes back on its port: so does the stream.
    RtmpListener back(m_dir.filePath("back.flv"), "live", StreamKey, port);
    QVERIFY(back.listening());
    // The limit is generous because the producer may first have to sit out a pause that has
    // already grown.
    QTRY_VERIFY_WITH_TIMEOUT(producer.isStarted(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(producer.liveStatus(), (QJsonObject{{"state", "streaming"}}), 20000);
    QVERIFY(waitForVideoPackets(&producer, 2 * 25));
    QCOMPARE(log.count("YouTube stream is back"), 1);
    // Still one: neither the failed attempts in between nor the return added a second report of
    // the loss.
    QCOMPARE(log.count("YouTube stream stopped"), 1);
    emit producer.stopSignal();
    QVERIFY(waitForProducerThread(&producer));
    QCOMPARE(producer.liveStatus(), (QJsonObject{{"state", "off"}}));
    QVERIFY(back.process().waitForFinished(20000));
    // The resumed stream must again carry both tracks, in a file of its own.
    QVERIFY(TestMedia::probe(m_dir.filePath("back.flv")).value("streams").toArray().size() == 2);
    for (const QString& line : log.lines())
        QVERIFY2(!line.contains(StreamKey), qPrintable(line));
}

// Returns null when the thread does not get ready in 10 seconds. The QTRY macros cannot be used
// here because they leave with a plain return, which a function with a result does not allow. The
// reader's packets are not connected, so these producers get parameters but no pictures.
std::unique_ptr<YouTubeStreamProducer> YouTubeLiveTest::startedProducer(int firstRetryMs, int longestRetryMs)
{
    auto producer = std::make_unique<YouTubeStreamProducer>("{pipeline}");
    // Set before the thread starts, so that no attempt can run with the default pauses.
    producer->setRetryPauses(firstRetryMs, longestRetryMs);
    QSignalSpy ready(producer.get(), &VexoCore::VexoThreadBase::initFinished);
    producer->start();
    if (!QTest::qWaitFor([&ready] { return !ready.isEmpty(); }, 10000))
        return nullptr;
    const SpParamsList params = m_outputParams;
    // The queued call needs the plain pointer, because ownership moves to the caller on return
    // while the object stays at the same address.
    YouTubeStreamProducer* live = producer.get();
    QMetaObject::invokeMethod(
        live, [live, params]() { live->onReaderStartedSlot(params); }, Qt::QueuedConnection);
    return producer;
}

void YouTubeLiveTest::startFailuresTellTheirReason_data()
{
    // "refusing" and "closed" stand for servers whose port is known only at run time; the test
    // replaces them with real URLs. Other values are used as they are.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason");
    // The pause shown with the status: -1 none, 0 any up to the longest.
    QTest::addColumn<int>("retryInMs");
    // Key check: never tried at the ingest, never tried again.
    QTest::newRow("key not URL-safe") << "refusing"
                                      << "a/../b"
                                      << "stopped"
                                      << "YouTube stream key is not URL-safe" << -1;
    QTest::newRow("empty key") << "refusing"
                               << ""
                               << "stopped"
                               << "YouTube stream key is missing" << -1;
    QTest::newRow("server URL not rtmp") << "http://127.0.0.1/live2" << StreamKey << "stopped"
                                         << "YouTube server url is not an rtmp or rtmps URL with a host: "
                                            "'http://127.0.0.1/live2'"
                                         << -1;
    // The ingest answered: stopped with its answer, asked again at the
    // longest pause.
    QTest::newRow("ingest refuses the key") << "refusing" << StreamKey << "stopped"
                                            << "the ingest server refused the stream" << 400;
    // Nothing answered: tried again after growing pauses.
    QTest::newRow("nothing listens") << "closed" << StreamKey << "retrying"
                                     << "the ingest server cannot be reached" << 0;
    // The top-level domain .invalid is reserved and never resolves, so the name lookup itself
    // fails.
    QTest::newRow("host not found") << "rtmp://no-such-host.invalid/live2" << StreamKey << "retrying"
                                    << "the ingest server was not found" << 0;
}

void YouTubeLiveTest::startFailuresTellTheirReason()
{
    QFETCH(QString, server);
    QFETCH(QString, key);
    QFETCH(QString, state);
    QFETCH(QString, reason);
    QFETCH(int, retryInMs);
    LogCapture log;
    // Made for every row, also for those that should not reach it, so that its counter can show
    // that a key refused by the check was never published.
    RtmpRefusingIngest ingest;
    QVERIFY(ingest.listening());
    if (server == "refusing")
        server = ingest.serverUrl();
    else if (server == "closed")
        server = QString("rtmp://127.0.0.1:%1/live2").arg(freeTcpPort());
    // The pauses can be 100, 200 and 400 ms, short enough to see several attempts. The 400 is also
    // the value expected in the row where the ingest refuses the stream.
    const auto producer = startedProducer(100, 400);
    QVERIFY(producer);
    emit producer->startSignal(
        VexoCore::DTO::makeShared(VexoCore::DTO{{"serverURL", server}, {"streamKey", key}}));
    // Waits for the final reason, since the status may show other steps of the start before it.
    QTRY_COMPARE_WITH_TIMEOUT(producer->liveStatus().value("reason").toString(), reason, 30000);
    // One copy of the status serves the checks below, so state and pause belong to the same
    // moment.
    const QJsonObject status = producer->liveStatus();
    QCOMPARE(status.value("state").toString(), state);
    // A negative value wants no pause in the status at all, a positive one that exact pause, and
    // zero any pause above 0 and up to 400, because the growing pause may be at any step when it
    // is read.
    if (retryInMs < 0)
        QVERIFY2(!status.contains("retryInMs"), QJsonDocument(status).toJson().constData());
    else if (retryInMs > 0)
        QCOMPARE(status.value("retryInMs").toInt(), retryInMs);
    else
        QVERIFY(status.value("retryInMs").toInt() > 0 && status.value("retryInMs").toInt() <= 400);
    QVERIFY(!producer->isStarted());
    // Selects only the row where the ingest itself refuses. The rows with a bad key use the same
    // server but expect no retry.
    if (server == ingest.serverUrl() && retryInMs > 0)
    {
        // Refused, and asked again: the answer stays on the page meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(ingest.refusedPublishes() >= 3, 30000);
        QCOMPARE(producer->liveStatus().value("state").toString(), state);
        QCOMPARE(producer->liveStatus().value("reason").toString(), reason);
        // At least three refused publishes, the first start and two retries, still make only one
        // log entry.
        QCOMPARE(log.count("YouTube stream stopped"), 1);
    }
    else if (retryInMs < 0)
    {
        // A start the key check refused goes nowhere, now or later.
        QVERIFY(waitForProducerThread(producer.get()));
        QCOMPARE(ingest.refusedPublishes(), 0);
    }
    emit producer->stopSignal();
    QVERIFY(waitForProducerThread(producer.get()));
    QCOMPARE(producer->liveStatus(), (QJsonObject{{"state", "off"}}));
    // A stop also clears what was asked for, so no retry has anything left to start.
    QVERIFY(producer->askedFor().isEmpty());
    // The empty key is skipped because every line contains an empty string.
    for (const QString& line : log.lines())
        QVERIFY2(key.size() < 2 || !line.contains(key), qPrintable(line));
}

void YouTubeLiveTest::retryPausesDoubleUpToTheLongest()
{
    // An ingest that cannot be reached for many times the longest pause:
    // the pause doubles from the first up to the longest and stays there.
    const int first = 50;
    // Reached after three doublings: 50, 100, 200, 400.
    const int longest = 400;
    const auto producer = startedProducer(first, longest);
    QVERIFY(producer);
    emit producer->startSignal(VexoCore::DTO::makeShared(VexoCore::DTO{
        {"serverURL", QString("rtmp://127.0.0.1:%1/live2").arg(freeTcpPort())}, {"streamKey", StreamKey}}));
    // Collects each pause when it differs from the last one noted, so 400 shown many times in a
    // row is one entry.
    QList<int> pauses;
    // Stays invalid until the longest pause is first seen and is started only once, so it measures
    // the time since then.
    QElapsedTimer sinceLongest;
    // Watched until the longest pause has been shown for five times its
    // length, time for several more attempts.
    QVERIFY(QTest::qWaitFor(
        [&]
        {
            const QJsonObject status = producer->liveStatus();
            const int pause = status.value("retryInMs").toInt();
            if (status.value("state").toString() == "retrying" && pause > 0 &&
                (pauses.isEmpty() || pauses.last() != pause))
                pauses << pause;
            if (pause == longest && !sinceLongest.isValid())
                sinceLongest.start();
            // Ends after 5 * 400 = 2000 ms at the longest pause, or at once when a pause exceeds
            // it; that value is then the last in the list and fails the check below.
            return pause > longest || (sinceLongest.isValid() && sinceLongest.elapsed() > 5 * longest);
        },
        60000));
    emit producer->stopSignal();
    QVERIFY(waitForProducerThread(producer.get()));
    // A pause that fell back, say from 400 to 50, would be noted behind the 400 and fail here.
    QVERIFY2(!pauses.isEmpty() && pauses.last() == longest, qPrintable(text(pauses)));
    // Each pause shown is at most the longest and twice the one before (an
    // attempt's pause may be missed between two looks).
    for (int i = 0; i < pauses.size(); ++i)
    {
        // Only growth is required, not exact doubling: 50 200 400 passes although 100 was missed.
        QVERIFY2(pauses[i] <= longest, qPrintable(text(pauses)));
        if (i > 0)
            QVERIFY2(pauses[i] > pauses[i - 1], qPrintable(text(pauses)));
    }
}

// Runs the tests with a QCoreApplication, which gives the event loop for the waits and queued
// calls without needing a display.
QTEST_GUILESS_MAIN(YouTubeLiveTest)
#include "tst_youtubeLive.moc"
