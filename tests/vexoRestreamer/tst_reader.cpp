// The reader stage against real sources: the RTSP test server (also while it
// goes away and comes back), a server that never answers, a generated file
// and the screen; why a source cannot be opened and since when.
#include "../fpp/support/LogCapture.h"
#include "LogCapture.h"
#include "OutputParams.h"
#include "RtspTestServer.h"
#include "Stages.h"
#include "TestMedia.h"
#include "fpp/AudioParameters.h"
#include "fpp/Frame.h"
#include "fpp/InputFormatContext.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "support/LoopbackServer.h"
#include "vexoRestreamer/producers/CameraLinkLog.h"
#include "vexoRestreamer/producers/CameraTimeline.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"
#include "vexoRestreamer/producers/SourceFailureState.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

extern "C"
{
#include <libavutil/mathematics.h>
}

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
struct PacketLog
{
    int readerStarts = 0;
    SpParamsList lastParams;
    int video = 0;
    int audio = 0;
    int badIndex = 0;
    int inputEnds = 0;
    std::vector<std::pair<qint64, qint64>> videoDts; // (dts in ms, wall ms at arrival)
};

void watch(ReaderStreamProducer& reader, QObject* context, PacketLog& log)
{
    QObject::connect(&reader, &ReaderStreamProducer::readerStarted, context,
                     [&log](SpParamsList params)
                     {
                         ++log.readerStarts;
                         log.lastParams = params;
                     });
    QObject::connect(&reader, &ReaderStreamProducer::inputEnded, context, [&log]() { ++log.inputEnds; });
    QObject::connect(&reader, &ReaderStreamProducer::videoPacketReady, context,
                     [&log](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
                     {
                         ++log.video;
                         if (packet->streamIndex() != 0 || packet->type() != fpp::MediaType::Video)
                             ++log.badIndex;
                         log.videoDts.emplace_back(av_rescale_q(packet->dts(), packet->timeBase(), {1, 1000}),
                                                   QDateTime::currentMSecsSinceEpoch());
                     });
    QObject::connect(&reader, &ReaderStreamProducer::audioPacketReady, context,
                     [&log](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
                     {
                         ++log.audio;
                         if (packet->streamIndex() != 1 || packet->type() != fpp::MediaType::Audio)
                             ++log.badIndex;
                     });
}

// A camera for the time line alone: pictures every 40 ms on a 90 kHz clock
// and G.711 sound every 20 ms on an 8 kHz clock, each clock its own. A
// connection begins with a burst (what was sent up to its opening, read at
// once); the rest is read 2 ms after it was sent.
class TimelineFeed
{
public:
    static constexpr qint64 VideoStepUs = 40000;
    static constexpr qint64 AudioStepUs = 20000;
    // A stream's clock (us) at the steady time t (us since the connection's
    // first packet was sent).
    using Clock = std::function<qint64(qint64)>;
    struct Stamp
    {
        qint64 us;
        qint64 readUs;
        int connection;
    };

    // Sends from firstUs to endUs; the packets sent by openedUs are read
    // then, in one burst. FFmpeg hands the first picture over without a time.
    void connect(qint64 firstUs, qint64 openedUs, qint64 endUs, const Clock& video, const Clock& audio)
    {
        struct Sent
        {
            fpp::Packet packet;
            qint64 sentUs;
        };
        std::vector<Sent> sent;
        for (qint64 t = firstUs; t < endUs; t += VideoStepUs)
            sent.push_back({packet(fpp::MediaType::Video, {1, 90000}, video(t - firstUs), t == firstUs), t});
        for (qint64 t = firstUs + 5000; t < endUs; t += AudioStepUs)
            sent.push_back({packet(fpp::MediaType::Audio, {1, 8000}, audio(t - firstUs), false), t});
        std::stable_sort(sent.begin(), sent.end(),
                         [](const Sent& a, const Sent& b) { return a.sentUs < b.sentUs; });
        timeline.restart();
        ++connection;
        std::vector<fpp::Packet> burst;
        size_t i = 0;
        for (; i < sent.size() && sent[i].sentUs <= openedUs; ++i)
            burst.push_back(sent[i].packet);
        timeline.stampBurst(burst, openedUs);
        for (const fpp::Packet& p : burst)
            keep(p, openedUs);
        for (; i < sent.size(); ++i)
        {
            const qint64 readUs = sent[i].sentUs + 2000;
            timeline.stamp(sent[i].packet, readUs);
            keep(sent[i].packet, readUs);
        }
    }

    CameraTimeline timeline;
    int connection = 0;
    std::vector<Stamp> stamps[2]; // video, audio

private:
    static fpp::Packet packet(fpp::MediaType type, AVRational timeBase, qint64 clockUs, bool untimed)
    {
        fpp::Packet p(type);
        p.setTimeBase(timeBase);
        const qint64 ts = untimed ? AV_NOPTS_VALUE : av_rescale_q(clockUs, AV_TIME_BASE_Q, timeBase);
        p.setPts(ts);
        p.setDts(ts);
        return p;
    }
    void keep(const fpp::Packet& p, qint64 readUs)
    {
        stamps[p.type() == fpp::MediaType::Audio ? 1 : 0].push_back(
            {av_rescale_q(p.dts(), p.timeBase(), AV_TIME_BASE_Q), readUs, connection});
    }
};

using CameraScript = std::function<void(TimelineFeed&)>;
} // namespace

Q_DECLARE_METATYPE(CameraScript)

class ReaderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerPipelineMetaTypes(); }
    void rtspCameraAnnouncesItsStreamsAndIndexesPackets();
    void cameraThatRefusesTcpIsOpenedWithTheDefaultTransport();
    void readerComesBackAfterTheServerWasAway();
    void burstsKeepTheCamerasSpacing();
    void eachStreamKeepsItsSpacingWhenAClockJumps_data();
    void eachStreamKeepsItsSpacingWhenAClockJumps();
    void aSlowReadDoesNotEndTheFirstBurst();
    void picturesHeldUpByALongStallKeepTheirTime();
    void aClockFallingBehindIsAnchoredAgain();
    void aPictureNotAfterTheLastIsRecordedOncePerConnection();
    void destroyingAReaderThatWaitsForASilentSourceReturns();
    void fileIsPlayedAtThePaceOfItsStampsAndReplayed();
    void missingScreenIsRetriedWithoutStart();
    void screenIsGrabbedFromTheDisplay();
    void sourceKindsRefuseForeignProtocols();
    void startsThatFailBeforeAnyPacketBackOff();
    void lostCameraIsLoggedOnceAndItsReturnOnce_data();
    void lostCameraIsLoggedOnceAndItsReturnOnce();
    void unreachableCameraTellsItsReasonAndItsReturn();
    void failureReasonsFallIntoTheirClasses_data();
    void failureReasonsFallIntoTheirClasses();
    void failureLastsFromTheFirstFailedAttemptOfAnOutage();
};

void ReaderTest::rtspCameraAnnouncesItsStreamsAndIndexesPackets()
{
    RtspTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    ReaderStreamProducer reader("{pipe-1}");
    PacketLog log;
    QObject context; // goes first: no queued report reaches a gone log
    watch(reader, &context, log);
    QVERIFY(startStage(reader));
    emit reader.startReadSignal(server.url(), ReaderStreamProducer::RtspCamera);

    QTRY_COMPARE_WITH_TIMEOUT(log.readerStarts, 1, 40000);
    const auto video = std::static_pointer_cast<fpp::VideoParameters>(
        OutputParams::first(log.lastParams, int(fpp::MediaType::Video)));
    const auto audio = std::static_pointer_cast<fpp::AudioParameters>(
        OutputParams::first(log.lastParams, int(fpp::MediaType::Audio)));
    QVERIFY(video);
    QVERIFY(audio);
    QCOMPARE(video->width(), 1920);
    QCOMPARE(video->height(), 1080);
    QCOMPARE(audio->channels(), 2);
    QVERIFY(log.lastParams.data() == reader.inputParams().data());

    QTRY_VERIFY_WITH_TIMEOUT(log.video >= 60 && log.audio >= 20, 40000);
    QCOMPARE(log.badIndex, 0);
}

void ReaderTest::cameraThatRefusesTcpIsOpenedWithTheDefaultTransport()
{
    RtspTestServer server;
    RtspTestServer::Options options;
    options.width = 320;
    options.height = 240;
    options.audio = false;
    options.udpOnly = true;
    QVERIFY2(server.start(options), qPrintable(server.errorText()));
    // The first attempt asks for TCP and is refused; the second uses
    // FFmpeg's default transport.
    QVERIFY(TestMedia::probe(server.url()).value("streams").toArray().size() == 1);

    ReaderStreamProducer reader("{udp}");
    PacketLog log;
    QObject context;
    watch(reader, &context, log);
    QVERIFY(startStage(reader));
    emit reader.startReadSignal(server.url(), ReaderStreamProducer::RtspCamera);
    QTRY_VERIFY_WITH_TIMEOUT(log.readerStarts == 1 && log.video > 10, 40000);
}

void ReaderTest::readerComesBackAfterTheServerWasAway()
{
    RtspTestServer server;
    RtspTestServer::Options options = RtspTestServer::Options::small();
    QVERIFY2(server.start(options), qPrintable(server.errorText()));

    LogCapture logLines;
    ReaderStreamProducer reader("{pipe-2}");
    PacketLog log;
    QObject context; // goes first: no queued report reaches a gone log
    watch(reader, &context, log);
    QVERIFY(startStage(reader));
    emit reader.startReadSignal(server.url(), ReaderStreamProducer::RtspCamera);
    QTRY_VERIFY_WITH_TIMEOUT(log.video > 25, 40000);
    QCOMPARE(log.readerStarts, 1);

    server.stop();
    // The reader has met the loss before the camera comes back.
    QTRY_VERIFY_WITH_TIMEOUT(logLines.contains("exception") || logLines.contains("About to restart reader"),
                             60000);
    QVERIFY2(server.restart(), qPrintable(server.errorText()));
    const int before = log.video;
    QTRY_VERIFY_WITH_TIMEOUT(log.readerStarts >= 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(log.video > before + 25, 30000);
    QVERIFY(logLines.contains("exception") || logLines.contains("About to restart reader"));
}

// What FFmpeg buffered while it opened the stream, and what piled up while
// the reader was held up, comes in a burst: each picture keeps the camera's
// spacing (25 per second) on the time line, which never goes back and never
// runs ahead of the time the pictures are read. Over the camera's restart
// too: the new connection's first picture (which FFmpeg hands over without a
// time) and the ones after it keep their spacing, after a gap.
void ReaderTest::burstsKeepTheCamerasSpacing()
{
    RtspTestServer server;
    QVERIFY2(server.start(RtspTestServer::Options::small(25, true)), qPrintable(server.errorText()));
    ReaderStreamProducer reader("{bursts}");
    reader.setPauses(200, 500);
    PacketLog log;
    QObject context; // goes first: no queued report reaches a gone log
    watch(reader, &context, log);
    // The reader's thread is held up for 3 s once, at its 60th picture.
    std::atomic<int> seen{0};
    QObject::connect(
        &reader, &ReaderStreamProducer::videoPacketReady, &reader,
        [&seen](VexoCore::TimedSharedPointer<const fpp::Packet>)
        {
            if (++seen == 60)
                QThread::msleep(3000);
        },
        Qt::DirectConnection);
    QVERIFY(startStage(reader));
    emit reader.startReadSignal(server.url(), ReaderStreamProducer::RtspCamera);
    QTRY_VERIFY_WITH_TIMEOUT(log.video >= 160, 60000);
    server.stop();
    // Every picture of the first connection is in: the reader met its end.
    QTRY_VERIFY_WITH_TIMEOUT(log.readerStarts == 1 && log.inputEnds == 1 && seen.load() == log.video, 30000);
    const size_t beforeRestart = log.videoDts.size();
    QVERIFY2(server.restart(), qPrintable(server.errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(log.readerStarts == 2 && log.videoDts.size() >= beforeRestart + 60, 60000);

    const auto& dts = log.videoDts;
    QString report;
    int squeezed = 0;
    for (size_t i = 1; i < dts.size(); ++i)
    {
        const qint64 step = dts[i].first - dts[i - 1].first;
        QVERIFY2(
            step > 0,
            qPrintable(
                QString("picture %1 at %2 ms after %3 ms").arg(i).arg(dts[i].first).arg(dts[i - 1].first)));
        // 40 ms apart; the camera's own clock may jitter a little.
        if (step < 25)
        {
            ++squeezed;
            report += QString(" %1:%2ms").arg(i).arg(step);
        }
        // Read no earlier than its stamp says (the system clock was not
        // stepped: the time line reads like it).
        QVERIFY2(
            dts[i].first <= dts[i].second + 100,
            qPrintable(
                QString("picture %1 stamped %2, read at %3").arg(i).arg(dts[i].first).arg(dts[i].second)));
    }
    QVERIFY2(squeezed == 0,
             qPrintable(QString("%1 pictures closer than 25 ms:%2").arg(squeezed).arg(report)));
    // The held-up span is in the stamps: the pictures of those 3 s were
    // read late, in one burst, but keep their time.
    const qint64 across = dts[100].first - dts[50].first;
    QVERIFY2(std::abs(across - 2000) <= 200, qPrintable(QString("50 pictures span %1 ms").arg(across)));
    QVERIFY2(dts[100].second - dts[50].second >= 2500,
             qPrintable(QString("read over %1 ms").arg(dts[100].second - dts[50].second)));
}

void ReaderTest::eachStreamKeepsItsSpacingWhenAClockJumps_data()
{
    // The connections the camera makes; a stream's stamps that stand apart
    // from the one before by more than its spacing (gaps) in each stream;
    // how far a stamp may run ahead of the time it was read (a burst's
    // newest packet was sent up to a spacing before it was read).
    QTest::addColumn<CameraScript>("camera");
    QTest::addColumn<int>("videoGaps");
    QTest::addColumn<int>("audioGaps");
    QTest::addColumn<qint64>("leadUs");
    const auto steady = [](qint64 t) { return t; };
    const auto jumpAt1s = [](qint64 by) { return [by](qint64 t) { return t < 1000000 ? t : t + by; }; };
    QTest::newRow("video clock steps back")
        << CameraScript([=](TimelineFeed& feed)
                        { feed.connect(0, 300000, 2000000, jumpAt1s(-2000000), steady); })
        << 0 << 0 << qint64(40000);
    QTest::newRow("sound clock steps back")
        << CameraScript([=](TimelineFeed& feed)
                        { feed.connect(0, 300000, 2000000, steady, jumpAt1s(-2000000)); })
        << 0 << 0 << qint64(40000);
    // Ahead by less than the lead bound, but by more than a gap between
    // pictures: it was sent when it was read, so it follows the last one
    // without a gap.
    QTest::newRow("video clock jumps 2 s ahead")
        << CameraScript([=](TimelineFeed& feed)
                        { feed.connect(0, 300000, 2000000, jumpAt1s(2000000), steady); })
        << 0 << 0 << qint64(40000);
    QTest::newRow("sound clock jumps 2 s ahead")
        << CameraScript([=](TimelineFeed& feed)
                        { feed.connect(0, 300000, 2000000, steady, jumpAt1s(2000000)); })
        << 0 << 0 << qint64(40000);
    // Far ahead of the steady clock: anchored again on the time it is read.
    QTest::newRow("video clock jumps ahead")
        << CameraScript([=](TimelineFeed& feed)
                        { feed.connect(0, 300000, 2000000, jumpAt1s(10000000), steady); })
        << 1 << 0 << qint64(40000);
    // The camera is back 0.5 s after its loss; its clocks start again.
    QTest::newRow("reconnect") << CameraScript(
                                      [=](TimelineFeed& feed)
                                      {
                                          feed.connect(0, 300000, 1000000, steady, steady);
                                          feed.connect(1500000, 2500000, 3500000, steady, steady);
                                      })
                               << 1 << 1 << qint64(40000);
    // What the new connection buffered reaches back before the last picture
    // of the lost one was read: it follows that picture, one spacing on (and
    // so runs ahead of the time it is read by as much), and the sound its
    // last sound; the sound's clock counts from elsewhere.
    QTest::newRow("reconnect whose burst reaches back")
        << CameraScript(
               [=](TimelineFeed& feed)
               {
                   feed.connect(0, 300000, 1000000, steady, steady);
                   feed.connect(700000, 1200000, 2200000, steady, [](qint64 t) { return t + 7000000; });
               })
        << 0 << 0 << qint64(340000);
}

void ReaderTest::eachStreamKeepsItsSpacingWhenAClockJumps()
{
    QFETCH(CameraScript, camera);
    QFETCH(int, videoGaps);
    QFETCH(int, audioGaps);
    QFETCH(qint64, leadUs);
    TimelineFeed feed;
    camera(feed);
    const qint64 spacing[2] = {TimelineFeed::VideoStepUs, TimelineFeed::AudioStepUs};
    const int gapsAllowed[2] = {videoGaps, audioGaps};
    for (int s = 0; s < 2; ++s)
    {
        const auto& stamps = feed.stamps[s];
        QVERIFY(stamps.size() >= 40);
        QString odd;
        int gaps = 0;
        for (size_t i = 0; i < stamps.size(); ++i)
        {
            QVERIFY2(stamps[i].us <= stamps[i].readUs + leadUs,
                     qPrintable(QString("stream %1, packet %2 stamped %3 us, read at %4 us")
                                    .arg(s)
                                    .arg(i)
                                    .arg(stamps[i].us)
                                    .arg(stamps[i].readUs)));
            if (i == 0)
                continue;
            const qint64 step = stamps[i].us - stamps[i - 1].us;
            if (step == spacing[s])
                continue;
            odd += QString(" %1:%2us").arg(i).arg(step);
            if (step > spacing[s])
                ++gaps;
            else
                gaps = INT_MAX / 2; // squeezed: never
        }
        QVERIFY2(gaps <= gapsAllowed[s], qPrintable(QString("stream %1 off its spacing:%2").arg(s).arg(odd)));
    }
}

// The camera sends a picture every 40 ms (its clock counts from the first,
// sent at 0 ms). The connection opens at 1000 ms: what it buffered is read
// about at once, but one read takes 15 ms (the reader's thread did not run):
// the pictures after it are still caught up on, so the burst goes on. Once
// the pictures are read 2 ms after they are sent, it has ended.
void ReaderTest::aSlowReadDoesNotEndTheFirstBurst()
{
    const auto picture = [](int i)
    {
        fpp::Packet p(fpp::MediaType::Video);
        p.setTimeBase({1, 90000});
        p.setPts(i * 3600);
        p.setDts(i * 3600);
        return p;
    };
    CameraTimeline timeline;
    timeline.restart();
    qint64 readUs = 1000000;
    for (int i = 0; i <= 25; ++i)
    {
        readUs += i == 5 ? 15000 : 100;
        QVERIFY2(timeline.catchingUp(picture(i), readUs), qPrintable(QString("buffered picture %1").arg(i)));
    }
    timeline.catchingUp(picture(26), 26 * 40000 + 2000);
    for (int i = 27; i < 32; ++i)
        QVERIFY2(!timeline.catchingUp(picture(i), i * 40000 + 2000),
                 qPrintable(QString("live picture %1").arg(i)));
}

namespace
{
// A picture of a camera whose 90 kHz clock reads clockUs.
fpp::Packet timedPicture(qint64 clockUs)
{
    fpp::Packet p(fpp::MediaType::Video);
    p.setTimeBase({1, 90000});
    const qint64 ts = av_rescale_q(clockUs, AV_TIME_BASE_Q, {1, 90000});
    p.setPts(ts);
    p.setDts(ts);
    return p;
}

qint64 stampUs(const fpp::Packet& p)
{
    return av_rescale_q(p.dts(), p.timeBase(), AV_TIME_BASE_Q);
}
} // namespace

// The server stops for 60 s, 1 s into a connection; the camera's pictures of
// the 7 s before it went away were buffered on the way and are read at
// once when the server runs again, then the connection ends and a new one
// begins (the camera's clock counting from elsewhere). The held-up pictures
// keep their own time, 60 s behind their reading (beyond the lag bound), not
// the moment they were read; the new connection follows at its own time.
void ReaderTest::picturesHeldUpByALongStallKeepTheirTime()
{
    constexpr qint64 Step = 40000;
    constexpr qint64 StallEndUs = 61000000;
    CameraTimeline timeline;
    timeline.restart();
    std::vector<fpp::Packet> burst{timedPicture(0), timedPicture(Step)};
    timeline.stampBurst(burst, Step + 1000);
    const qint64 offset = stampUs(burst[0]);
    QVERIFY(std::abs(offset - 1000) <= 1);
    QString off;
    qint64 sent = 2 * Step;
    // Read 2 ms after they were sent, up to the stall at 1 s.
    for (; sent < 1000000; sent += Step)
    {
        fpp::Packet p = timedPicture(sent);
        timeline.stamp(p, sent + 2000);
        if (stampUs(p) != sent + offset && off.count(';') < 5)
            off += QString(" %1 us at %2;").arg(sent).arg(stampUs(p));
    }
    // Sent from 1 s to 8 s, read at 61 s, 0.1 ms apart.
    qint64 readUs = StallEndUs;
    for (; sent < 8000000; sent += Step, readUs += 100)
    {
        fpp::Packet p = timedPicture(sent);
        timeline.stamp(p, readUs);
        if (stampUs(p) != sent + offset && off.count(';') < 5)
            off += QString(" %1 us at %2;").arg(sent).arg(stampUs(p));
    }
    QVERIFY2(off.isEmpty(), qPrintable("pictures off their time:" + off));
    const qint64 lastOld = stampUs(timedPicture(sent - Step)) + offset;

    // The new connection: what it buffered while opening, then live.
    timeline.restart();
    const qint64 openedUs = readUs + 500000;
    std::vector<fpp::Packet> fresh;
    for (qint64 camera = 500000000; camera <= 500400000; camera += Step)
        fresh.push_back(timedPicture(camera));
    timeline.stampBurst(fresh, openedUs);
    QVERIFY2(stampUs(fresh.front()) > lastOld && std::abs(stampUs(fresh.back()) - openedUs) <= Step,
             qPrintable(QString("new connection stamped %1 .. %2, opened at %3, the last old picture at %4")
                            .arg(stampUs(fresh.front()))
                            .arg(stampUs(fresh.back()))
                            .arg(openedUs)
                            .arg(lastOld)));
    for (size_t i = 1; i < fresh.size(); ++i)
        QCOMPARE(stampUs(fresh[i]) - stampUs(fresh[i - 1]), Step);
    fpp::Packet live = timedPicture(500400000 + Step);
    timeline.stamp(live, openedUs + Step + 2000);
    QCOMPARE(stampUs(live) - stampUs(fresh.back()), Step);
}

// A camera clock that runs slow falls behind the steady clock a little at
// every picture, read as it is sent: past the lag bound it is anchored again
// on the time it is read (no stall held its pictures up), so its stamps
// never lag the reading by much more than the bound.
void ReaderTest::aClockFallingBehindIsAnchoredAgain()
{
    constexpr qint64 Step = 40000;
    CameraTimeline timeline;
    timeline.restart();
    std::vector<fpp::Packet> burst{timedPicture(0)};
    timeline.stampBurst(burst, 1000);
    int gaps = 0;
    qint64 previous = stampUs(burst[0]);
    // The camera's clock moves 20 ms for every 40 ms read: 45 s behind
    // after 90 s.
    for (int i = 1; i <= 90000000 / Step; ++i)
    {
        fpp::Packet p = timedPicture(i * Step / 2);
        const qint64 readUs = i * Step + 1000;
        timeline.stamp(p, readUs);
        const qint64 us = stampUs(p);
        QVERIFY2(us > previous,
                 qPrintable(QString("picture %1 at %2 after %3").arg(i).arg(us).arg(previous)));
        QVERIFY2(readUs - us <= CameraTimeline::MaxLagUs + Step,
                 qPrintable(QString("picture %1 stamped %2, read at %3").arg(i).arg(us).arg(readUs)));
        if (us - previous > Step)
            ++gaps;
        previous = us;
    }
    QCOMPARE(gaps, 1);
}

// A connection whose pictures come again (the key picture and the one after
// it, 40 and 0 ms on the camera's clock after 80 ms): the first of them is
// recorded, with its place among the connection's video packets and both
// camera times, the second is not. Its sound going back, a picture without
// a time and a new connection whose clock starts lower record nothing; the
// stamps still go forward.
void ReaderTest::aPictureNotAfterTheLastIsRecordedOncePerConnection()
{
    constexpr qint64 Step = 40000;
    CameraTimeline timeline;
    timeline.restart();
    std::vector<fpp::Packet> burst{timedPicture(0), timedPicture(Step)};
    timeline.stampBurst(burst, Step + 1000);
    QCOMPARE(timeline.videoStepBack().picture, qint64(0));
    fpp::Packet sound(fpp::MediaType::Audio);
    sound.setTimeBase({1, 8000});
    for (const qint64 at : {qint64(800), qint64(400)})
    {
        sound.setPts(at);
        sound.setDts(at);
        timeline.stamp(sound, 2 * Step + 1000);
    }
    fpp::Packet untimed(fpp::MediaType::Video);
    untimed.setTimeBase({1, 90000});
    untimed.setPts(AV_NOPTS_VALUE);
    untimed.setDts(AV_NOPTS_VALUE);
    timeline.stamp(untimed, 2 * Step + 1000);
    QCOMPARE(timeline.videoStepBack().picture, qint64(0));
    qint64 previous = stampUs(untimed);
    int picture = 3;
    for (const qint64 camera : {3 * Step, Step, qint64(0), 4 * Step})
    {
        fpp::Packet p = timedPicture(camera);
        timeline.stamp(p, (++picture) * Step + 1000);
        QVERIFY(stampUs(p) > previous);
        previous = stampUs(p);
    }
    QCOMPARE(timeline.videoStepBack().picture, qint64(5));
    QCOMPARE(timeline.videoStepBack().cameraUs, Step);
    QCOMPARE(timeline.videoStepBack().lastCameraUs, 3 * Step);

    timeline.restart();
    QCOMPARE(timeline.videoStepBack().picture, qint64(0));
    std::vector<fpp::Packet> next{timedPicture(0), timedPicture(Step)};
    timeline.stampBurst(next, 20 * Step);
    fpp::Packet p = timedPicture(2 * Step);
    timeline.stamp(p, 21 * Step);
    QCOMPARE(timeline.videoStepBack().picture, qint64(0));
}

void ReaderTest::destroyingAReaderThatWaitsForASilentSourceReturns()
{
    // Accepts connections and never answers: the open waits for its time-out.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    auto* reader = new ReaderStreamProducer("{pipe-3}");
    PacketLog log;
    QObject context;
    watch(*reader, &context, log);
    QVERIFY(startStage(*reader));
    emit reader->startReadSignal(QString("rtsp://127.0.0.1:%1/never").arg(silent.serverPort()),
                                 ReaderStreamProducer::RtspCamera);
    // The open is under way: it has connected.
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
    QElapsedTimer timer;
    timer.start();
    delete reader;
    // The stop flag ends the open at once: far below its 20 s time-out.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(log.readerStarts, 0);
}

void ReaderTest::fileIsPlayedAtThePaceOfItsStampsAndReplayed()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    QString error;
    QVERIFY2(TestMedia::h264Clip(clip, 320, 240, 25, 3, true, &error), qPrintable(error));

    ReaderStreamProducer reader("{pipe-4}");
    reader.setPauses(200, 500);
    PacketLog log;
    QObject context; // goes first: no queued report reaches a gone log
    watch(reader, &context, log);
    QVERIFY(startStage(reader));
    emit reader.startReadSignal(clip, ReaderStreamProducer::VideoFile);
    QTRY_VERIFY_WITH_TIMEOUT(log.video >= 75, 30000);
    const auto firstPass = log.videoDts;
    // 75 frames at 25 fps take three seconds, not a moment.
    const qint64 wallSpan = firstPass[74].second - firstPass[0].second;
    QVERIFY2(wallSpan > 2500 && wallSpan < 6000, qPrintable(QString::number(wallSpan)));
    // Stamps follow the wall clock.
    QVERIFY(std::abs(firstPass[0].first - firstPass[0].second) < 2000);
    QVERIFY(log.audio > 0);
    QCOMPARE(log.badIndex, 0);

    // The replay goes on rising.
    QTRY_VERIFY_WITH_TIMEOUT(log.readerStarts >= 2 && log.video >= 80, 30000);
    const auto& all = log.videoDts;
    for (size_t i = 75; i < all.size(); ++i)
        QVERIFY(all[i].first > firstPass[74].first);
}

void ReaderTest::missingScreenIsRetriedWithoutStart()
{
    LogCapture logLines;
    ReaderStreamProducer::setScreenList([]() { return QVector<QRect>{QRect(0, 0, 640, 480)}; });
    ReaderStreamProducer reader("{pipe-5}");
    reader.setPauses(100, 300);
    PacketLog log;
    QObject context; // goes first: no queued report reaches a gone log
    watch(reader, &context, log);
    QVERIFY(startStage(reader));
    emit reader.startReadSignal("1", ReaderStreamProducer::Screen);
    QTRY_VERIFY_WITH_TIMEOUT(logLines.count("No display with index 1") >= 3, 20000);
    QCOMPARE(log.readerStarts, 0);
    ReaderStreamProducer::setScreenList({});
}

void ReaderTest::screenIsGrabbedFromTheDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("No X display (DISPLAY unset): the screen source grabs an X display");
    ReaderStreamProducer::setScreenList([]() { return QVector<QRect>{QRect(0, 0, 320, 240)}; });
    ReaderStreamProducer reader("{pipe-6}");
    PacketLog log;
    QObject context; // goes first: no queued report reaches a gone log
    watch(reader, &context, log);
    QVERIFY(startStage(reader));
    emit reader.startReadSignal("0", ReaderStreamProducer::Screen);
    QTRY_VERIFY_WITH_TIMEOUT(log.readerStarts == 1 && log.video > 5, 30000);
    const auto video = std::static_pointer_cast<fpp::VideoParameters>(
        OutputParams::first(log.lastParams, int(fpp::MediaType::Video)));
    QCOMPARE(video->width(), 320);
    QCOMPARE(video->height(), 240);
    ReaderStreamProducer::setScreenList({});
}

void ReaderTest::sourceKindsRefuseForeignProtocols()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    const QString ts = dir.filePath("clip.ts");
    QString error;
    QVERIFY2(TestMedia::h264Clip(clip, 320, 240, 25, 1, false, &error), qPrintable(error));
    QVERIFY2(TestMedia::ffmpeg({"-y", "-i", clip, "-c", "copy", "-f", "mpegts", ts}, &error),
             qPrintable(error));
    QFile tsFile(ts);
    QVERIFY(tsFile.open(QIODevice::ReadOnly));
    const QByteArray tsBytes = tsFile.readAll();
    // One-shot peers on loopback; each serves one open, so each row has two.
    const auto tcpPeer = [&]() { return std::make_unique<fppTest::LoopbackServer>(tsBytes); };
    const auto httpPeer = [&]()
    {
        return std::make_unique<fppTest::LoopbackServer>(
            "HTTP/1.0 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
            QByteArray::number(tsBytes.size()) + "\r\n\r\n" + tsBytes);
    };
    const std::string path = clip.toStdString();
    // "concat:" is read by the concat demuxer: its text is a list of files.
    const std::string script = dir.filePath("list.txt").toStdString();
    {
        QFile list(QString::fromStdString(script));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("ffconcat version 1.0\nfile clip.mp4\n");
    }
    struct Locator
    {
        const char* name;
        std::function<std::string(int port)> text;
        bool needsTcp;
        bool needsHttp;
    };
    const std::vector<Locator> foreign{
        {"file:", [&](int) { return "file:" + path; }, false, false},
        {"concat:", [&](int) { return "concat:" + script; }, false, false},
        {"subfile:", [&](int) { return "subfile,,start,0,end,0,,:" + ts.toStdString(); }, false, false},
        {"tcp:", [](int port) { return "tcp://127.0.0.1:" + std::to_string(port); }, true, false},
        {"http:", [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/cam.ts"; }, false,
         true},
    };
    // Kind, and the locators a source of that kind may not use.
    const std::vector<std::pair<std::uint8_t, std::vector<const char*>>> table{
        {ReaderStreamProducer::RtspCamera, {"file:", "concat:", "subfile:", "tcp:", "http:"}},
        {ReaderStreamProducer::VideoFile, {"concat:", "subfile:", "tcp:", "http:"}},
        {ReaderStreamProducer::UsbCamera, {"concat:", "subfile:", "tcp:", "http:"}},
        {ReaderStreamProducer::Screen, {"concat:", "subfile:", "tcp:", "http:"}},
    };
    for (const auto& [kind, refused] : table)
        for (const char* name : refused)
        {
            const auto& locator =
                *std::find_if(foreign.begin(), foreign.end(),
                              [&](const Locator& entry) { return std::string(entry.name) == name; });
            const auto open = [&](bool whitelisted)
            {
                auto peer = locator.needsTcp ? tcpPeer() : locator.needsHttp ? httpPeer() : nullptr;
                const std::string text = locator.text(peer ? peer->port() : 0);
                auto input = whitelisted ? ReaderStreamProducer::makeInput(kind, text)
                                         : std::make_shared<fpp::InputFormatContext>(text);
                if (!input)
                    return false;
                try
                {
                    return input->open();
                }
                catch (const std::exception&)
                {
                    return false;
                }
            };
            const QString row = QString("kind %1, %2").arg(kind).arg(name);
            // The locator itself works; the kind's list is what refuses it.
            QVERIFY2(open(false), qPrintable(row + " does not open at all"));
            QVERIFY2(!open(true), qPrintable(row + " was opened"));
        }
    // A plain path stays a file's: a video file opens, an RTSP camera not.
    QVERIFY(ReaderStreamProducer::makeInput(ReaderStreamProducer::VideoFile, path)->open());
    QVERIFY(!ReaderStreamProducer::makeInput(ReaderStreamProducer::RtspCamera, path));
    {
        // Refused by the list, not by the scheme: an RTSP URL's media cannot
        // come from a file either.
        fpp::InputFormatContext input(path);
        input.setProtocolWhitelist(ReaderStreamProducer::protocolWhitelist(ReaderStreamProducer::RtspCamera));
        QVERIFY(!input.open());
    }

    // The reader applies its kind's list: the same path as an RTSP camera
    // never starts, as a video file it does.
    ReaderStreamProducer camera("{kind-rtsp}");
    ReaderStreamProducer file("{kind-file}");
    camera.setPauses(100, 100);
    PacketLog cameraLog;
    PacketLog fileLog;
    QObject context;
    watch(camera, &context, cameraLog);
    watch(file, &context, fileLog);
    QVERIFY(startStage(camera));
    QVERIFY(startStage(file));
    emit camera.startReadSignal(clip, ReaderStreamProducer::RtspCamera);
    emit file.startReadSignal(clip, ReaderStreamProducer::VideoFile);
    QTRY_COMPARE_WITH_TIMEOUT(fileLog.readerStarts, 1, 20000);
    // The camera reader's thread has done with the start it was asked for
    // (two calls queued there one after the other have run), and what it
    // reported has reached this thread.
    for (int round = 0; round < 2; ++round)
    {
        const auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            &camera, [done] { *done = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(done->load(), 60000);
    }
    QCoreApplication::processEvents();
    QCOMPARE(cameraLog.readerStarts, 0);
    QCOMPARE(cameraLog.video, 0);
}

void ReaderTest::startsThatFailBeforeAnyPacketBackOff()
{
    // Every start fails before its first packet (here a screen that does
    // not exist; a camera that accepts and drops connections alike): the
    // pauses between them double, 100 ms retry pause and 100 ms own pause
    // giving tries at about 0.2, 0.5, 1.0, 1.9 and 3.6 s, instead of one
    // every 100 ms.
    LogCapture logLines;
    ReaderStreamProducer::setScreenList([]() { return QVector<QRect>{QRect(0, 0, 640, 480)}; });
    ReaderStreamProducer reader("{backoff}");
    reader.setPauses(100, 100);
    PacketLog log;
    QObject context;
    watch(reader, &context, log);
    QVERIFY(startStage(reader));
    emit reader.startReadSignal("3", ReaderStreamProducer::Screen);
    // Measured from the tries' own log lines: each pause at least doubles.
    QTRY_VERIFY_WITH_TIMEOUT(logLines.count("No display with index 3") >= 5, 60000);
    const QList<qint64> tries = logLines.timesOf("No display with index 3");
    for (int i = 1; i < 5; ++i)
    {
        const qint64 gap = tries.at(i) - tries.at(i - 1);
        QVERIFY2(gap >= (100 << (i - 1)) - 5, qPrintable(QString("try %1 after %2 ms").arg(i + 1).arg(gap)));
    }
    QCOMPARE(log.readerStarts, 0);
    ReaderStreamProducer::setScreenList({});
}

QTEST_GUILESS_MAIN(ReaderTest)
#include "tst_reader.moc"

void ReaderTest::lostCameraIsLoggedOnceAndItsReturnOnce_data()
{
    // Steps: "f" a failed attempt, "r" the camera opened, each after the
    // seconds given; then the loss and return lines expected in all, and
    // the return line's text when there is one.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("lossLines");
    QTest::addColumn<int>("returnLines");
    QTest::addColumn<QString>("returnLine");
    QTest::newRow("one failure, then back")
        << "0f 1r" << 1 << 1
        << "Camera reachable again after 1 s (1 failed attempts): 'rtsp://127.0.0.1:9/cam'";
    QTest::newRow("every second for 59 s")
        << QString("0f ") + QString("1f ").repeated(58) << 1 << 0 << QString();
    QTest::newRow("every second for an hour, then back")
        << QString("0f ") + QString("1f ").repeated(3600) + "1r" << 1 << 1
        << "Camera reachable again after 3601 s (3601 failed attempts): 'rtsp://127.0.0.1:9/cam'";
    QTest::newRow("lost twice") << "0f 1f 1r 5f 1f 1r" << 2 << 2 << QString();
    QTest::newRow("opens at once") << "0r 1r" << 0 << 0 << QString();
}

void ReaderTest::lostCameraIsLoggedOnceAndItsReturnOnce()
{
    QFETCH(QString, steps);
    QFETCH(int, lossLines);
    QFETCH(int, returnLines);
    QFETCH(QString, returnLine);
    LogCapture lines;
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    CameraLinkLog link("main", [&now] { return now; });
    link.setSource("rtsp://127.0.0.1:9/cam");
    for (const QString& step : steps.split(' ', Qt::SkipEmptyParts))
    {
        now += std::chrono::seconds(step.chopped(1).toInt());
        if (step.endsWith('f'))
            link.failed("Connection refused");
        else
            link.reached();
    }
    QCOMPARE(lines.count("Camera unreachable: 'rtsp://127.0.0.1:9/cam': Connection refused"), lossLines);
    // Nothing while the loss lasts, however long.
    QCOMPARE(lines.count("still unreachable"), 0);
    QCOMPARE(lines.count("Camera reachable again after"), returnLines);
    if (!returnLine.isEmpty())
        QCOMPARE(lines.count(returnLine), 1);
}

void ReaderTest::unreachableCameraTellsItsReasonAndItsReturn()
{
    RtspTestServer server;
    RtspTestServer::Options options = RtspTestServer::Options::small(25, false);
    QVERIFY2(server.start(options), qPrintable(server.errorText()));
    server.stop(); // its port now refuses
    LogCapture logLines;
    fppTest::LogCapture console;
    ReaderStreamProducer reader("{pipe-lost}");
    PacketLog log;
    QObject context;
    watch(reader, &context, log);
    QVERIFY(startStage(reader));
    const QString url = server.url();
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    emit reader.startReadSignal(url, ReaderStreamProducer::RtspCamera);
    // Attempts every second: several fail, one loss line tells why.
    QTRY_VERIFY_WITH_TIMEOUT(logLines.count("Camera unreachable: '" + url + "'") == 1, 30000);
    const SourceFailureState::Failure failure = reader.sourceFailure();
    QCOMPARE(failure.kind, QString("refused"));
    QVERIFY2(failure.text.contains("Connection refused"), qPrintable(failure.text));
    QVERIFY(failure.sinceMs >= started && failure.sinceMs <= QDateTime::currentMSecsSinceEpoch());
    QTRY_VERIFY_WITH_TIMEOUT(reader.sourceFailure().attempts >= 5, 60000);
    QCOMPARE(logLines.count("Camera unreachable"), 1);
    QVERIFY2(logLines.count("Connection refused") == 1, qPrintable(logLines.lines().join("\n")));
    // The console shows no attempt of its own.
    QCOMPARE(console.count("Could not open"), 0);
    QCOMPARE(console.count("Connection refused"), 0);

    QVERIFY2(server.restart(), qPrintable(server.errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(log.readerStarts >= 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(logLines.count("Camera reachable again after") == 1, 10000);
    QCOMPARE(logLines.count("Camera unreachable"), 1);
    // The outage is over.
    QVERIFY(reader.sourceFailure().isEmpty());
    QCOMPARE(reader.sourceFailure().sinceMs, qint64(0));
}

void ReaderTest::failureReasonsFallIntoTheirClasses_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << "[tcp @ 0x55d0c2a1b2c0] Connection to tcp://127.0.0.1:4010?timeout=0 failed: "
                                "Connection refused"
                             << "refused"
                             << "Connection to tcp://127.0.0.1:4010?timeout=0 failed: Connection refused";
    QTest::newRow("login refused") << "[rtsp @ 0x5634c6df6f40] method DESCRIBE failed: 401 Unauthorized"
                                   << "unauthorized"
                                   << "method DESCRIBE failed: 401 Unauthorized";
    QTest::newRow("login refused, FFmpeg's code")
        << "Server returned 401 Unauthorized (authorization failed)"
        << "unauthorized"
        << "Server returned 401 Unauthorized (authorization failed)";
    QTest::newRow("no route") << "Connection to tcp://10.1.2.3:554?timeout=0 failed: No route to host"
                              << "unreachable"
                              << "Connection to tcp://10.1.2.3:554?timeout=0 failed: No route to host";
    QTest::newRow("timed out") << "Connection to tcp://10.1.2.3:554?timeout=0 failed: Connection timed out"
                               << "unreachable"
                               << "Connection to tcp://10.1.2.3:554?timeout=0 failed: Connection timed out";
    QTest::newRow("no network") << "Network is unreachable"
                                << "unreachable"
                                << "Network is unreachable";
    QTest::newRow("other") << "[rtsp @ 0x1] method DESCRIBE failed: 404 Not Found"
                           << "other"
                           << "method DESCRIBE failed: 404 Not Found";
    QTest::newRow("long text") << QString("x").repeated(5000) << "other" << QString("x").repeated(300);
}

void ReaderTest::failureReasonsFallIntoTheirClasses()
{
    QFETCH(QString, reason);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    SourceFailureState state;
    state.failed(reason, 1000);
    QCOMPARE(state.current().kind, kind);
    QCOMPARE(state.current().text, text);
}

void ReaderTest::failureLastsFromTheFirstFailedAttemptOfAnOutage()
{
    SourceFailureState state;
    QVERIFY(state.current().isEmpty());
    state.failed("Connection refused", 1000);
    state.failed("method DESCRIBE failed: 401 Unauthorized", 2000);
    // The latest reason, the outage's start, its attempts.
    QCOMPARE(state.current().kind, QString("unauthorized"));
    QCOMPARE(state.current().sinceMs, qint64(1000));
    QCOMPARE(state.current().attempts, 2);
    state.reached();
    QVERIFY(state.current().isEmpty());
    state.failed("Connection refused", 5000);
    QCOMPARE(state.current().kind, QString("refused"));
    QCOMPARE(state.current().sinceMs, qint64(5000));
    QCOMPARE(state.current().attempts, 1);
}
