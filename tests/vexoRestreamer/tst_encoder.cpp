// The encoder stage fed frames made in memory: its three set-up forms and
// its age limits.
#include "LogCapture.h"
#include "OutputParams.h"
#include "Stages.h"
#include "TestFrames.h"
#include "TestMedia.h"
#include "fpp/AudioParameters.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/producers/EncoderStreamProducer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
using FramePtr = VexoCore::TimedSharedPointer<const fpp::Frame>;
} // namespace

// Each test builds its own encoder and calls its set-up methods and slots straight from the test's
// thread. Where a test listens to signals, it connects them directly, so the handler has run by
// the time the emitting call returns and the next line can check the result without an event loop.
class EncoderTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once, before the first test.
    void initTestCase() { registerPipelineMetaTypes(); }
    void setUpFormsOpenTheReencodedKinds();
    void videoOlderThanTwoSecondsIsDroppedSilently();
    void audioOlderThanFiveSecondsIsReported();
    void framesWithoutEncoderAreLogged();
    void videoOfAnotherSizeIsConvertedToTheEncoders();
};

// Runs the set-up forms one after another on the same encoder and tells re-encoding from passing
// through by shared pointer identity: a re-encoded kind comes out as a new parameters object, the
// other kind as the very object that went in.
void EncoderTest::setUpFormsOpenTheReencodedKinds()
{
    EncoderStreamProducer encoder("{enc}");
    SpParamsList out;
    connect(
        &encoder, &EncoderStreamProducer::outputParamsReadySignal, this,
        [&](SpParamsList list) { out = list; }, Qt::DirectConnection);

    auto video = OutputParams::h264Video(320, 240, 25, {1, 90000});
    auto audio = OutputParams::aac();
    auto data = std::make_shared<fpp::Parameters>(fpp::MediaType::Data);
    encoder.initVideoAndAudioEncoders(OutputParams::list({video, audio, data}));
    QVERIFY(out);
    // Three streams go in and two come out: the data stream has no place in the output.
    QCOMPARE(out->size(), 2);
    QVERIFY(out->at(0) != video);
    QCOMPARE(out->at(0)->type(), fpp::MediaType::Video);
    QVERIFY(out->at(0)->raw()->extradata_size > 0); // global headers travel as extradata
    // An AAC frame holds 1024 samples per channel.
    QCOMPARE(std::static_pointer_cast<fpp::AudioParameters>(out->at(1))->frameSize(), 1024);

    // Cleared so that the list of the form before cannot be taken for this one's.
    out.reset();
    encoder.initAudioEncoderOnly(OutputParams::list({video, audio}));
    QVERIFY(out->at(0) == video);
    QVERIFY(out->at(1) != audio);

    out.reset();
    encoder.initVideoEncoderOnly(OutputParams::list({video, audio}));
    QVERIFY(out->at(0) != video);
    QVERIFY(out->at(1) == audio);
}

void EncoderTest::videoOlderThanTwoSecondsIsDroppedSilently()
{
    LogCapture log;
    EncoderStreamProducer encoder("{enc}");
    encoder.initVideoEncoderOnly(OutputParams::list({OutputParams::h264Video(320, 240, 25, {1, 90000})}));
    int packets = 0;
    connect(
        &encoder, &EncoderStreamProducer::videoPacketReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
        {
            ++packets;
            // A failed QCOMPARE returns from this lambda only; the test function runs on, but the
            // failure is still recorded.
            QCOMPARE(packet->streamIndex(), qint64(0));
        },
        Qt::DirectConnection);

    FramePtr frame(TestFrames::picture(320, 240, 90, 0, {1, 90000}));
    // The limit itself still passes: a frame aged exactly VideoAgeLimitTicks is encoded, and one
    // tick more, below, drops it.
    encoder.setClock([&]() { return agedBy(frame, EncoderStreamProducer::VideoAgeLimitTicks); });
    encoder.onVideoFrameReadySlot(frame);
    QCOMPARE(packets, 1);

    // Counted after set-up and the good frame, so that only lines caused by the stale frame could
    // make a difference.
    const int linesBefore = log.lines().size();
    // 3600 ticks of 1/90000 s are 40 ms, one picture at 25 a second.
    FramePtr stale(TestFrames::picture(320, 240, 90, 3600, {1, 90000}));
    encoder.setClock([&]() { return agedBy(stale, EncoderStreamProducer::VideoAgeLimitTicks + 1); });
    encoder.onVideoFrameReadySlot(stale);
    QCOMPARE(packets, 1);
    QCOMPARE(log.lines().size(), linesBefore);
}

void EncoderTest::audioOlderThanFiveSecondsIsReported()
{
    LogCapture log;
    EncoderStreamProducer encoder("{enc}");
    encoder.initAudioEncoderOnly(OutputParams::list({OutputParams::aac()}));
    int packets = 0;
    connect(
        &encoder, &EncoderStreamProducer::audioPacketReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
        {
            ++packets;
            // The audio packets carry index 1 even though the list given at set-up holds audio
            // alone.
            QCOMPARE(packet->streamIndex(), qint64(1));
        },
        Qt::DirectConnection);

    // The encoder may hold back its first frames, so the check below asks for some packets, not
    // for four. Timestamps count samples: 0, 1024, 2048, 3072, and the stale frame goes on at
    // 4096.
    for (int i = 0; i < 4; ++i)
    {
        FramePtr frame(TestFrames::audio(1024, i * 1024, {1, 44100}));
        // The clock refers to this pass's frame, which is gone after the pass, so a new clock has
        // to be set before the encoder gets its next frame.
        encoder.setClock([&]() { return agedBy(frame, EncoderStreamProducer::AudioAgeLimitTicks); });
        encoder.onAudioFrameReadySlot(frame);
    }
    QVERIFY(packets > 0);
    QCOMPARE(log.count("Pointer has been originated"), 0);

    const int before = packets;
    FramePtr stale(TestFrames::audio(1024, 4 * 1024, {1, 44100}));
    encoder.setClock([&]() { return agedBy(stale, EncoderStreamProducer::AudioAgeLimitTicks + 1); });
    encoder.onAudioFrameReadySlot(stale);
    QCOMPARE(packets, before);
    QCOMPARE(log.count("Pointer has been originated at least 5 seconds ago"), 1);
    QVERIFY(log.lines().last().contains("VexoStreamer::EncoderStreamProducer::onAudioFrameReadySlot"));
}

// No set-up form is called, so neither kind has an encoder: each slot has to return after logging
// its own line once.
void EncoderTest::framesWithoutEncoderAreLogged()
{
    LogCapture log;
    EncoderStreamProducer encoder("{enc}");
    encoder.onVideoFrameReadySlot(FramePtr(TestFrames::picture(64, 64, 0, 0, {1, 25})));
    encoder.onAudioFrameReadySlot(FramePtr(TestFrames::audio(1024, 0, {1, 44100})));
    QCOMPARE(log.count("_video_encoder_context is null"), 1);
    QCOMPARE(log.count("_audio_encoder_context is null"), 1);
}

void EncoderTest::videoOfAnotherSizeIsConvertedToTheEncoders()
{
    // The camera switches from 320x240 to 640x480, then to 480x360 and back
    // mid-stream: the encoder, opened for 320x240, gets every frame at its size.
    LogCapture log;
    EncoderStreamProducer encoder("{enc}");
    SpParamsList out;
    connect(
        &encoder, &EncoderStreamProducer::outputParamsReadySignal, this,
        [&](SpParamsList list) { out = list; }, Qt::DirectConnection);
    encoder.initVideoEncoderOnly(OutputParams::list({OutputParams::h264Video(320, 240, 25, {1, 90000})}));
    QVERIFY(out);
    QTemporaryDir dir;
    QFile stream(dir.filePath("out.h264"));
    QVERIFY(stream.open(QIODevice::WriteOnly));
    // The parameter sets travel as extradata (global headers).
    stream.write(reinterpret_cast<const char*>(out->at(0)->raw()->extradata),
                 out->at(0)->raw()->extradata_size);
    int packets = 0;
    // Packets are appended as they are emitted, behind the parameter sets written above; a decoder
    // needs those first to read the bare stream.
    connect(
        &encoder, &EncoderStreamProducer::videoPacketReady, this,
        [&](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
        {
            ++packets;
            stream.write(reinterpret_cast<const char*>(packet->raw()->data), packet->raw()->size);
        },
        Qt::DirectConnection);
    // Shared by all the feeds, so time keeps rising by 40 ms a picture across the changes of size.
    std::int64_t pts = 0;
    const auto feed = [&](int width, int height, int count)
    {
        for (int i = 0; i < count; ++i, pts += 3600)
            encoder.onVideoFrameReadySlot(FramePtr(TestFrames::picture(width, height, -1, pts, {1, 90000})));
    };
    feed(320, 240, 10);
    feed(640, 480, 10);
    feed(480, 360, 10);
    feed(320, 240, 10);
    QCOMPARE(log.count("exception"), 0);
    // The size changes three times, but only 640x480 and 480x360 differ from the encoder's own;
    // the return to 320x240 adds no line.
    QCOMPARE(log.count("Video changed mid-stream"), 2);
    // Of the 40 pictures fed, up to five may still be inside the encoder, which is not flushed
    // here.
    QVERIFY2(packets >= 35, qPrintable(QString::number(packets)));
    // Closing writes out what QFile still buffers, before the file is read back by name.
    stream.close();
    // Every frame decodes at 320x240.
    const QJsonArray frames = TestMedia::frames(stream.fileName(), 0);
    // Also keeps the loop below from passing on an empty list.
    QVERIFY2(frames.size() >= 35, qPrintable(QString::number(frames.size())));
    for (const QJsonValue& frame : frames)
    {
        QCOMPARE(frame.toObject().value("width").toInt(), 320);
        QCOMPARE(frame.toObject().value("height").toInt(), 240);
    }
}

QTEST_GUILESS_MAIN(EncoderTest)
#include "tst_encoder.moc"
