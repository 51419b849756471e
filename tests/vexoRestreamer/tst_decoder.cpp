// The decoder stage fed packets of a generated clip directly: packets before
// the set-up, a camera without audio, scaling switched on and off by the
// output parameters, the bound on the frames later stages hold, a pipeline
// that cannot be found, a camera's G.711 sound resampled into frames whose
// stamps follow their samples through the camera clock's jitter, gaps and
// steps, and its sound from before the set-up decoded once the set-up comes.
#include "LogCapture.h"
#include "OutputParams.h"
#include "TestMedia.h"
#include "fpp/AudioParameters.h"
#include "fpp/Frame.h"
#include "fpp/InputFormatContext.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/producers/DecoderStreamProducer.h"

#include <QTemporaryDir>
#include <QtTest>

extern "C"
{
#include <libavutil/mathematics.h>
}

using namespace VexoStreamer;
using namespace PipelineTest;

class DecoderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void setUpFollowsTheOutputParameters();
    void missingPipelineIsReported();
    void framesHeldByLaterStagesAreBoundedInBytes();
    void g711SoundIsStampedByItsSamples_data();
    void g711SoundIsStampedByItsSamples();
    void soundBeforeTheSetUpIsDecodedOnceItComes_data();
    void soundBeforeTheSetUpIsDecodedOnceItComes();

private:
    void feed(DecoderStreamProducer& decoder, int count);

    QTemporaryDir m_dir;
    SpParamsList m_input;
    std::vector<std::shared_ptr<const fpp::Packet>> m_packets;
    // A minute of G.711 (mu-law, 8 kHz, mono) in packets of 160 samples.
    SpParamsList m_g711Input;
    std::vector<std::shared_ptr<const fpp::Packet>> m_g711Packets;
};

void DecoderTest::initTestCase()
{
    registerPipelineMetaTypes();
    const QString clip = m_dir.filePath("noaudio.mp4");
    QString error;
    QVERIFY2(TestMedia::h264Clip(clip, 320, 240, 25, 2, false, &error), qPrintable(error));
    fpp::InputFormatContext input(clip.toStdString());
    QVERIFY(input.open());
    m_input = SpParamsList(new ParamsList());
    for (const auto& stream : input.streams())
        m_input->append(stream->parameters);
    for (fpp::Packet packet = input.read(); packet.type() != fpp::MediaType::EndOfFile; packet = input.read())
        m_packets.push_back(std::make_shared<const fpp::Packet>(packet));
    QVERIFY(m_packets.size() >= 50);

    const QString g711 = m_dir.filePath("g711.mkv");
    QVERIFY2(
        TestMedia::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=8000:samples_per_frame=160",
                           "-t", "60", "-c:a", "pcm_mulaw", "-ac", "1", g711},
                          &error),
        qPrintable(error));
    fpp::InputFormatContext sound(g711.toStdString());
    QVERIFY(sound.open());
    // As an RTSP camera's stream gives it: stamped on the 8 kHz clock.
    auto params = std::make_shared<fpp::AudioParameters>();
    *params = static_cast<const fpp::AudioParameters&>(*sound.streams().at(0)->parameters);
    params->setTimeBase({1, 8000});
    m_g711Input = SpParamsList(new ParamsList{params});
    for (fpp::Packet packet = sound.read(); packet.type() != fpp::MediaType::EndOfFile; packet = sound.read())
        m_g711Packets.push_back(std::make_shared<const fpp::Packet>(packet));
    QCOMPARE(int(m_g711Packets.size()), 3000);
}

void DecoderTest::feed(DecoderStreamProducer& decoder, int count)
{
    for (int i = 0; i < count && i < int(m_packets.size()); ++i)
        decoder.onVideoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet>(m_packets[i]));
}

void DecoderTest::setUpFollowsTheOutputParameters()
{
    LogCapture log;
    DecoderStreamProducer decoder("{dec}");
    const SpParamsList input = m_input;
    decoder.setInputParamsLookup([input](const QString&) -> std::optional<SpParamsList> { return input; });
    std::vector<std::tuple<int, int, qint64>> frames;
    connect(
        &decoder, &DecoderStreamProducer::videoFrameReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Frame> frame)
        { frames.emplace_back(frame->raw()->width, frame->raw()->height, frame->pts()); },
        Qt::DirectConnection);

    feed(decoder, 10); // before any set-up: dropped without a word
    QCOMPARE(frames.size(), size_t(0));
    QCOMPARE(log.lines().size(), 0);

    // A camera already at the output size: frames keep size, rate and stamps.
    decoder.onReaderStartedSlot(OutputParams::make(m_input, true, true));
    // A camera without sound: one plain line, no error.
    QCOMPARE(log.count("The camera has no audio stream, ctxProducerKey: '{dec}'"), 1);
    QCOMPARE(log.lines().size(), 1);
    feed(decoder, 50);
    QVERIFY(frames.size() >= 40);
    for (const auto& frame : frames)
        QCOMPARE(std::make_pair(std::get<0>(frame), std::get<1>(frame)), std::make_pair(320, 240));

    // A smaller output: filtered to 25 fps and scaled, pts in steps of 40 ms.
    auto small = std::make_shared<fpp::VideoParameters>();
    small->setEncoder(AV_CODEC_ID_H264);
    small->setPixelFormat(AV_PIX_FMT_YUV420P);
    small->setWidth(160);
    small->setHeight(120);
    small->completeFrom(m_input->first());
    decoder.onReaderStartedSlot(SpParamsList(new ParamsList{small}));
    frames.clear();
    feed(decoder, 50);
    QVERIFY(frames.size() >= 40);
    const qint64 n = av_rescale_q(40, {1, 1000}, m_input->first()->timeBase());
    for (const auto& frame : frames)
    {
        QCOMPARE(std::make_pair(std::get<0>(frame), std::get<1>(frame)), std::make_pair(160, 120));
        QCOMPARE(std::get<2>(frame) % n, qint64(0));
    }

    // Back to the camera's size: the scaler is gone again.
    decoder.onReaderStartedSlot(OutputParams::make(m_input, true, true));
    frames.clear();
    feed(decoder, 50);
    QVERIFY(frames.size() >= 40);
    QCOMPARE(std::get<0>(frames.back()), 320);
}

void DecoderTest::missingPipelineIsReported()
{
    LogCapture log;
    DecoderStreamProducer decoder("{gone}");
    int frames = 0;
    connect(
        &decoder, &DecoderStreamProducer::videoFrameReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Frame>) { ++frames; }, Qt::DirectConnection);
    decoder.onReaderStartedSlot(OutputParams::make(m_input, true, true));
    QCOMPARE(log.count("Failed to get producer by key. key='{gone}'"), 1);
    feed(decoder, 20);
    QCOMPARE(frames, 0);
}

// A receiver that keeps every frame (a stage that falls behind): past the
// bound the decoder drops frames instead of handing out more, says so once,
// and hands them out again once the frames are let go; a frame may outlive
// the decoder.
void DecoderTest::framesHeldByLaterStagesAreBoundedInBytes()
{
    LogCapture log;
    constexpr std::int64_t FrameBytes = 320 * 240 * 3 / 2;
    auto decoder = std::make_unique<DecoderStreamProducer>("{dec}");
    decoder->setFramesHeldLimitBytes(3 * FrameBytes);
    const SpParamsList input = m_input;
    decoder->setInputParamsLookup([input](const QString&) -> std::optional<SpParamsList> { return input; });
    std::vector<VexoCore::TimedSharedPointer<const fpp::Frame>> held;
    int handed = 0;
    connect(
        decoder.get(), &DecoderStreamProducer::videoFrameReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Frame> frame)
        {
            held.push_back(frame);
            ++handed;
        },
        Qt::DirectConnection);
    decoder->onReaderStartedSlot(OutputParams::make(m_input, true, true));

    feed(*decoder, 30);
    QCOMPARE(handed, 3);
    QCOMPARE(decoder->framesHeldBytes(), 3 * FrameBytes);
    QCOMPARE(log.lines().filter("Decoded video frames are dropped").size(), 1);
    QVERIFY(
        log.contains("Decoded video frames are dropped: the later stages hold 0 MiB of them (limit 0 MiB)"));

    // Let go: the frames flow again, and stay bounded.
    held.clear();
    QCOMPARE(decoder->framesHeldBytes(), std::int64_t(0));
    feed(*decoder, 10);
    QCOMPARE(handed, 6);
    QVERIFY2(log.lines().filter("Decoded video frames flow again after ").size() == 1,
             qPrintable(log.lines().join('\n')));

    // A receiver that lets each frame go keeps them all coming.
    held.clear();
    disconnect(decoder.get(), &DecoderStreamProducer::videoFrameReady, this, nullptr);
    int passed = 0;
    connect(
        decoder.get(), &DecoderStreamProducer::videoFrameReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Frame>) { ++passed; }, Qt::DirectConnection);
    decoder->onReaderStartedSlot(OutputParams::make(m_input, true, true));
    feed(*decoder, 50);
    QVERIFY2(passed >= 40, qPrintable(QString::number(passed)));
    QCOMPARE(decoder->framesHeldBytes(), std::int64_t(0));

    // A frame held past the decoder's end.
    VexoCore::TimedSharedPointer<const fpp::Frame> last;
    disconnect(decoder.get(), &DecoderStreamProducer::videoFrameReady, this, nullptr);
    connect(
        decoder.get(), &DecoderStreamProducer::videoFrameReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Frame> frame) { last = frame; }, Qt::DirectConnection);
    feed(*decoder, 5);
    QVERIFY(last);
    decoder.reset();
    QCOMPARE(last->raw()->width, 320);
    last = VexoCore::TimedSharedPointer<const fpp::Frame>();
}

void DecoderTest::g711SoundIsStampedByItsSamples_data()
{
    // How the camera's clock stamps the packets: spread by up to +-jitter
    // ms around their true time, and from packet 1000 (20 s) on moved by
    // shift ms (a gap, or a step back).
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<int>("shiftMs");
    QTest::newRow("steady") << 0 << 0;
    QTest::newRow("jitter") << 6 << 0;
    QTest::newRow("gap") << 0 << 500;
    QTest::newRow("step back") << 4 << -300;
}

// The camera's 160-sample packets are resampled into the encoder's frames of
// 1024 samples at 44.1 kHz. A frame's stamp follows from the samples before
// it: the 1/8000 clock cannot say exactly where such a frame ends, and its
// error must not add up (it once made a frame go back a whole frame after
// some 18 s, which the muxer refused). The clock still places the sound:
// a gap in it leaves a gap, and a step back drops the sound whose time has
// been sent already instead of going back over it.
void DecoderTest::g711SoundIsStampedByItsSamples()
{
    QFETCH(int, jitterMs);
    QFETCH(int, shiftMs);
    LogCapture log;
    DecoderStreamProducer decoder("{g711}");
    const SpParamsList input = m_g711Input;
    decoder.setInputParamsLookup([input](const QString&) -> std::optional<SpParamsList> { return input; });
    std::vector<std::tuple<int, qint64, AVRational>> frames; // samples, pts, time base
    connect(
        &decoder, &DecoderStreamProducer::audioFrameReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Frame> frame)
        { frames.emplace_back(frame->raw()->nb_samples, frame->pts(), frame->timeBase()); },
        Qt::DirectConnection);
    decoder.initAudioDecoder(OutputParams::make(m_g711Input, false, true));

    const qint64 first = 1000000; // on the 8 kHz clock
    for (int i = 0; i < int(m_g711Packets.size()); ++i)
    {
        auto packet = std::make_shared<fpp::Packet>(*m_g711Packets[i]);
        // A spread that repeats nothing simple: (i * 7) mod 13, centred.
        const int spreadMs = jitterMs == 0 ? 0 : ((i * 7) % 13 - 6) * jitterMs / 6;
        const qint64 pts = first + i * 160 + (spreadMs + (i >= 1000 ? shiftMs : 0)) * 8;
        packet->setTimeBase({1, 8000});
        packet->setPts(pts);
        packet->setDts(pts);
        decoder.onAudioPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet>(packet));
    }

    QVERIFY(frames.size() > 2000);
    const qint64 firstMs = first / 8;
    const auto ms = [](const std::tuple<int, qint64, AVRational>& frame) {
        return av_rescale_q(std::get<1>(frame), std::get<2>(frame), {1, 1000});
    };
    // Where the sound begins, by the camera's clock: the first frame, less
    // what the resampler keeps back, and a jitter.
    QVERIFY2(std::abs(ms(frames.front()) - firstMs) <= 10 + jitterMs,
             qPrintable(QString::number(ms(frames.front()))));
    QStringList steps;
    for (size_t k = 1; k < frames.size(); ++k)
    {
        const auto& [samples, pts, timeBase] = frames[k - 1];
        QCOMPARE(samples, 1024);
        const qint64 expected = pts + av_rescale_q(samples, {1, 44100}, timeBase);
        if (std::get<1>(frames[k]) != expected)
            steps << QString("frame %1 at %2 ms, the one before ends at %3 ms")
                         .arg(k)
                         .arg(ms(frames[k]))
                         .arg(av_rescale_q(expected, timeBase, {1, 1000}));
        // Never back over the sound already sent.
        QVERIFY2(std::get<1>(frames[k]) >= expected, qPrintable(steps.join('\n')));
    }
    // The sound still ends where the camera's clock puts it.
    const qint64 endMs = firstMs + 60000 + shiftMs;
    const qint64 lastEndMs = ms(frames.back()) + 1024 * 1000 / 44100;
    QVERIFY2(std::abs(lastEndMs - endMs) <= 130,
             qPrintable(QString("ends at %1 ms, the camera's clock at %2 ms").arg(lastEndMs).arg(endMs)));
    if (shiftMs > 0)
    {
        // One gap, as long as the camera's.
        QCOMPARE(steps.size(), 1);
        QVERIFY(log.lines().filter("went back").isEmpty());
    }
    else if (shiftMs < 0)
    {
        // The sound in the step is dropped, said once.
        QCOMPARE(steps.size(), 0);
        const QStringList said = log.lines().filter("The camera's sound went back");
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(
                     QRegularExpression(" back 29[0-9] ms on its clock|back 30[0-9] ms on its clock")) &&
                     said.first().contains("(steps back so far: 1)"),
                 qPrintable(said.first()));
    }
    else
    {
        QVERIFY2(steps.isEmpty(), qPrintable(steps.join('\n')));
        QCOMPARE(log.lines().size(), 0);
    }
}

void DecoderTest::soundBeforeTheSetUpIsDecodedOnceItComes_data()
{
    // G.711 packets (20 ms each) that come before the set-up, and the first
    // of them the stage still holds when it comes.
    QTest::addColumn<int>("early");
    QTest::addColumn<int>("firstKept");
    QTest::newRow("a second") << 50 << 0;
    QTest::newRow("past the bound") << int(DecoderStreamProducer::EarlyAudioLimit) + 100 << 100;
}

// A camera's first packets can reach the stage before the pipeline's start
// has set it up (that start runs in a thread all cameras share), while its
// pictures are passed on to the recordings already. The sound of those
// moments is decoded once the set-up comes, its frames stamped from its own
// first packet on and running on into the sound that follows without a
// break; at most EarlyAudioLimit packets wait, the newest.
void DecoderTest::soundBeforeTheSetUpIsDecodedOnceItComes()
{
    QFETCH(int, early);
    QFETCH(int, firstKept);
    LogCapture log;
    DecoderStreamProducer decoder("{g711-early}");
    // H.264 passed through beside the G.711 sound.
    const SpParamsList input(new ParamsList{m_input->first(), m_g711Input->first()});
    decoder.setInputParamsLookup([input](const QString&) -> std::optional<SpParamsList> { return input; });
    std::vector<std::pair<int, qint64>> frames; // samples, pts (1/44100)
    connect(
        &decoder, &DecoderStreamProducer::audioFrameReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Frame> frame) {
            frames.emplace_back(frame->raw()->nb_samples,
                                av_rescale_q(frame->pts(), frame->timeBase(), {1, 44100}));
        },
        Qt::DirectConnection);
    const qint64 first = 1000000; // on the 8 kHz clock
    const auto feedSound = [&](int from, int to)
    {
        for (int i = from; i < to; ++i)
        {
            auto packet = std::make_shared<fpp::Packet>(*m_g711Packets[i]);
            packet->setTimeBase({1, 8000});
            packet->setPts(first + i * 160);
            packet->setDts(first + i * 160);
            decoder.onAudioPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet>(packet));
        }
    };

    feedSound(0, early);
    QVERIFY(frames.empty());
    decoder.onReaderStartedSlot(OutputParams::make(input, false, true));
    feedSound(early, early + 250);
    QCOMPARE(log.lines().size(), 0);

    // Where the sound kept begins, less what the resampler keeps back.
    const qint64 firstMs = (first + firstKept * 160) / 8;
    QVERIFY(!frames.empty());
    const qint64 frontMs = frames.front().second * 1000 / 44100;
    QVERIFY2(std::abs(frontMs - firstMs) <= 10,
             qPrintable(
                 QString("first frame at %1 ms, the first packet kept at %2 ms").arg(frontMs).arg(firstMs)));
    for (size_t k = 1; k < frames.size(); ++k)
        QCOMPARE(frames[k].second, frames[k - 1].second + frames[k - 1].first);
    // Every sample of the packets kept and of those after them came out,
    // but for what the resampler still holds (less than one frame).
    const qint64 samples = qint64(frames.size()) * 1024;
    const qint64 fed = qint64(early + 250 - firstKept) * 160 * 44100 / 8000;
    QVERIFY2(samples <= fed && fed - samples < 1024 + 64,
             qPrintable(QString("%1 samples out of %2").arg(samples).arg(fed)));
}

QTEST_GUILESS_MAIN(DecoderTest)
#include "tst_decoder.moc"
