// The decoder stage fed packets of a generated clip directly: packets before
// the set-up, a camera without audio, scaling switched on and off by the
// output parameters, the bound on the frames later stages hold, and a
// pipeline that cannot be found.
#include "LogCapture.h"
#include "OutputParams.h"
#include "TestMedia.h"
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

private:
    void feed(DecoderStreamProducer& decoder, int count);

    QTemporaryDir m_dir;
    SpParamsList m_input;
    std::vector<std::shared_ptr<const fpp::Packet>> m_packets;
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

QTEST_GUILESS_MAIN(DecoderTest)
#include "tst_decoder.moc"
