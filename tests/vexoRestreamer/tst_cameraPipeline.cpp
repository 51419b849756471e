// Camera pipelines end to end: an RTSP camera decoded to the pipeline's
// 1280x720 at 25 fps; a generated USB-camera clip (MJPEG and PCM) through
// reader, decoder, encoder and event stages into an event file; MP3 audio cut
// into the AAC encoder's frame size; a G.711 camera's event file whose sound
// starts with its first picture though the camera's first packets came
// before the stages were set up.
#include "DayFolders.h"
#include "OutputParams.h"
#include "RtspTestServer.h"
#include "Stages.h"
#include "TestMedia.h"
#include "fpp/AudioParameters.h"
#include "fpp/Frame.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/producers/DecoderStreamProducer.h"
#include "vexoRestreamer/producers/EncoderStreamProducer.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <atomic>

extern "C"
{
#include <libavutil/mathematics.h>
}

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
void motion(EventProducer& event)
{
    QMetaObject::invokeMethod(&event, [&event]() { event.onMotionDetectedSlot(); });
}
} // namespace

class CameraPipelineTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerPipelineMetaTypes(); }
    void rtspCameraIsDecodedTo720p25();
    void usbCameraClipIsRecordedAsAnEvent();
    void mp3AudioIsCutToTheEncoderFrameSize();
    void g711SoundStartsWithTheFirstPicture_data();
    void g711SoundStartsWithTheFirstPicture();
};

void CameraPipelineTest::rtspCameraIsDecodedTo720p25()
{
    RtspTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorText()));

    ReaderStreamProducer reader("{pipe-1}");
    DecoderStreamProducer decoder("{pipe-1}");
    connectReaderToDecoder(reader, decoder);
    QObject context; // goes first: no queued report reaches a gone record
    int readerStarts = 0;
    SpParamsList announced;
    int badIndex = 0;
    connect(&reader, &ReaderStreamProducer::readerStarted, &context,
            [&](SpParamsList params)
            {
                ++readerStarts;
                announced = params;
            });

    std::vector<std::tuple<int, int, qint64, AVRational>> videoFrames; // width, height, pts, time base
    std::vector<std::tuple<int, qint64, AVRational>> audioFrames;      // samples, pts, time base
    connect(&decoder, &DecoderStreamProducer::videoFrameReady, &context,
            [&](VexoCore::TimedSharedPointer<const fpp::Frame> frame) {
                videoFrames.emplace_back(frame->raw()->width, frame->raw()->height, frame->pts(),
                                         frame->timeBase());
            });
    connect(&decoder, &DecoderStreamProducer::audioFrameReady, &context,
            [&](VexoCore::TimedSharedPointer<const fpp::Frame> frame)
            { audioFrames.emplace_back(frame->raw()->nb_samples, frame->pts(), frame->timeBase()); });
    // The pipeline's wiring: output parameters to the decoder, then packets.
    connect(
        &reader, &ReaderStreamProducer::readerStarted, &decoder,
        [&decoder](SpParamsList input)
        {
            const SpParamsList output = OutputParams::make(input, true, true);
            QMetaObject::invokeMethod(
                &decoder, [&decoder, output]() { decoder.onReaderStartedSlot(output); },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);

    QVERIFY(startStage(decoder));
    QVERIFY(startStage(reader));
    emit reader.startReadSignal(server.url(), ReaderStreamProducer::RtspCamera);

    QTRY_COMPARE_WITH_TIMEOUT(readerStarts, 1, 40000);
    const auto video = std::static_pointer_cast<fpp::VideoParameters>(
        OutputParams::first(announced, int(fpp::MediaType::Video)));
    const auto audio = std::static_pointer_cast<fpp::AudioParameters>(
        OutputParams::first(announced, int(fpp::MediaType::Audio)));
    QVERIFY(video);
    QVERIFY(audio);
    QCOMPARE(video->width(), 1920);
    QCOMPARE(video->height(), 1080);
    QCOMPARE(audio->channels(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(videoFrames.size() >= 75 && audioFrames.size() >= 20, 40000);

    // 25 frames per second of 1280x720: the pts advance by 40 ms in the
    // camera's time base, n at a time.
    const AVRational tb = std::get<3>(videoFrames.front());
    const qint64 n = av_rescale_q(40, {1, 1000}, tb);
    for (size_t i = 0; i < videoFrames.size(); ++i)
    {
        QCOMPARE(std::get<0>(videoFrames[i]), 1280);
        QCOMPARE(std::get<1>(videoFrames[i]), 720);
        QCOMPARE(std::get<2>(videoFrames[i]) % n, qint64(0));
        if (i > 0)
            QVERIFY(std::get<2>(videoFrames[i]) > std::get<2>(videoFrames[i - 1]));
    }
    const qint64 spanMs =
        av_rescale_q(std::get<2>(videoFrames.back()) - std::get<2>(videoFrames.front()), tb, {1, 1000});
    const double fps = (videoFrames.size() - 1) * 1000.0 / spanMs;
    QVERIFY2(fps > 23 && fps < 27, qPrintable(QString::number(fps)));

    // Audio is cut into the encoder's 1024-sample frames, stamped from the
    // packets' clock: their stamps cover about the time of their samples.
    for (const auto& frame : audioFrames)
        QCOMPARE(std::get<0>(frame), 1024);
    const AVRational audioTb = std::get<2>(audioFrames.front());
    const double stampedMs =
        av_rescale_q(std::get<1>(audioFrames.back()) - std::get<1>(audioFrames.front()), audioTb, {1, 1000});
    const double sampleMs = (audioFrames.size() - 1) * 1024 * 1000.0 / 44100;
    QVERIFY2(stampedMs > 0.7 * sampleMs && stampedMs < 1.3 * sampleMs,
             qPrintable(QString("%1 ms of stamps for %2 ms of samples").arg(stampedMs).arg(sampleMs)));
}

void CameraPipelineTest::usbCameraClipIsRecordedAsAnEvent()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("usbcam.mkv");
    QString error;
    QVERIFY2(TestMedia::mjpegPcmClip(clip, 1920, 1080, 30, 8, &error), qPrintable(error));

    const QString key = "{cam-event}";
    ReaderStreamProducer reader(key);
    reader.setPauses(200, 300);
    DecoderStreamProducer decoder(key);
    connectReaderToDecoder(reader, decoder);
    auto encoder = std::make_unique<EncoderStreamProducer>(key);
    EventProducer event(key, dir.filePath("events"));
    event.setTimings({3000, 8000, 1000, 1000});
    EventLog log;
    QObject context; // goes first: no queued report reaches a gone record
    watchEvents(event, &context, log);

    int encodedVideo = 0;
    connect(encoder.get(), &EncoderStreamProducer::videoPacketReady, &context,
            [&](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++encodedVideo; });

    // What the pipeline start does on the reader's start, in this thread.
    bool wired = false;
    connect(&reader, &ReaderStreamProducer::readerStarted, &context,
            [&](SpParamsList input)
            {
                SpParamsList final;
                auto c = connect(
                    encoder.get(), &EncoderStreamProducer::outputParamsReadySignal, this,
                    [&final](SpParamsList list) { final = list; }, Qt::DirectConnection);
                encoder->initVideoAndAudioEncoders(OutputParams::make(input, true, true));
                disconnect(c);
                QMetaObject::invokeMethod(&decoder,
                                          [&decoder, final]() { decoder.onReaderStartedSlot(final); });
                QMetaObject::invokeMethod(&event, [&event, final]() { event.onReaderStartedSlot(final); });
                if (wired)
                    return;
                wired = true; // frame paths only after the encoder's set-up
                connect(&decoder, &DecoderStreamProducer::videoFrameReady, encoder.get(),
                        &EncoderStreamProducer::onVideoFrameReadySlot);
                connect(&decoder, &DecoderStreamProducer::audioFrameReady, encoder.get(),
                        &EncoderStreamProducer::onAudioFrameReadySlot);
                connect(encoder.get(), &EncoderStreamProducer::videoPacketReady, &event,
                        &EventProducer::videoPacketReadySlot);
                connect(encoder.get(), &EncoderStreamProducer::audioPacketReady, &event,
                        &EventProducer::audioPacketReadySlot);
            });

    QVERIFY(startStage(event));
    QVERIFY(startStage(*encoder));
    QVERIFY(startStage(decoder));
    QVERIFY(startStage(reader));
    emit reader.startReadSignal(clip, ReaderStreamProducer::VideoFile);

    QTRY_VERIFY_WITH_TIMEOUT(encodedVideo >= 50, 60000); // two seconds of pre-buffer
    motion(event);
    QTRY_COMPARE_WITH_TIMEOUT(log.started.size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 30000);

    const QJsonObject started = log.started.first();
    const QJsonObject finished = log.finished.first();
    const QString uuid = started.value("archiveUuid").toString();
    QVERIFY(QUuid(uuid).toString() == uuid && uuid.startsWith('{'));
    QCOMPARE(finished.value("archiveUuid").toString(), uuid);
    QCOMPARE(started.value("ctxProducerKey").toString(), key);
    QVERIFY(started.value("dtStart").toVariant().toLongLong() <
            finished.value("dtEnd").toVariant().toLongLong());
    // Under the UTC day the event was opened on (a run may cross midnight).
    const QString day = QFileInfo(started.value("filePath").toString()).dir().dirName();
    QVERIFY2(DayFolders::between(started.value("dtStart").toVariant().toLongLong() - 60000,
                                 QDateTime::currentMSecsSinceEpoch())
                 .contains(day),
             qPrintable(started.value("filePath").toString()));
    const QString path = dir.filePath(QString("events/%1/%2.flv").arg(day, uuid));
    QCOMPARE(started.value("filePath").toString(), path);
    QVERIFY(QFile::exists(path));

    const QJsonArray streams = TestMedia::probe(path).value("streams").toArray();
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams.at(0).toObject().value("codec_name").toString(), QString("h264"));
    QCOMPARE(streams.at(0).toObject().value("width").toInt(), 1280);
    QCOMPARE(streams.at(0).toObject().value("height").toInt(), 720);
    QCOMPARE(streams.at(1).toObject().value("codec_name").toString(), QString("aac"));
    const QJsonArray frames = TestMedia::frames(path, 0, 2);
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.at(0).toObject().value("key_frame").toInt(), 1);
    QVERIFY(TestMedia::frames(path, 0).size() >= 50); // pre-buffer plus the live packets
}

void CameraPipelineTest::mp3AudioIsCutToTheEncoderFrameSize()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("mp3.mkv");
    QString error;
    QVERIFY2(TestMedia::ffmpeg({"-f",       "lavfi",     "-i",   "testsrc2=size=320x240:rate=25",
                                "-f",       "lavfi",     "-i",   "sine=frequency=440:sample_rate=44100",
                                "-t",       "3",         "-c:v", "libx264",
                                "-preset",  "ultrafast", "-g",   "25",
                                "-pix_fmt", "yuv420p",   "-c:a", "libmp3lame",
                                "-ac",      "2",         clip},
                               &error),
             qPrintable(error));

    ReaderStreamProducer reader("{mp3}");
    DecoderStreamProducer decoder("{mp3}");
    connectReaderToDecoder(reader, decoder);
    QObject context; // goes first: no queued report reaches a gone record
    std::vector<int> samples;
    std::vector<std::pair<int, int>> sizes;
    connect(&decoder, &DecoderStreamProducer::audioFrameReady, &context,
            [&](VexoCore::TimedSharedPointer<const fpp::Frame> frame)
            { samples.push_back(frame->raw()->nb_samples); });
    connect(&decoder, &DecoderStreamProducer::videoFrameReady, &context,
            [&](VexoCore::TimedSharedPointer<const fpp::Frame> frame)
            { sizes.emplace_back(frame->raw()->width, frame->raw()->height); });
    // H.264 passes through, MP3 is re-encoded to AAC of the same rate,
    // format and layout: only the frame size differs.
    connect(&reader, &ReaderStreamProducer::readerStarted, &decoder,
            [&decoder](SpParamsList input)
            {
                const SpParamsList output = OutputParams::make(input, false, true);
                decoder.onReaderStartedSlot(output);
            });
    QVERIFY(startStage(decoder));
    QVERIFY(startStage(reader));
    emit reader.startReadSignal(clip, ReaderStreamProducer::VideoFile);

    QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= 40 && sizes.size() >= 25, 30000);
    for (int count : samples)
        QCOMPARE(count, 1024);
    for (const auto& size : sizes)
        QCOMPARE(size, std::make_pair(320, 240));
}

void CameraPipelineTest::g711SoundStartsWithTheFirstPicture_data()
{
    QTest::addColumn<bool>("aLaw");
    QTest::newRow("PCMU") << false;
    QTest::newRow("PCMA") << true;
}

// A camera that sends G.711 beside its H.264: the pictures pass through, the
// sound is re-encoded to AAC. The camera's first packets (what it sent while
// the stream was opened, about a second) reach the decoder before the
// pipeline's start has set it up, as they do when that start runs late on a
// busy server, while the pictures are passed on from the first one. The
// event file's sound still starts with its first picture.
void CameraPipelineTest::g711SoundStartsWithTheFirstPicture()
{
    QFETCH(bool, aLaw);
    RtspTestServer camera;
    RtspTestServer::Options options = RtspTestServer::Options::small(25);
    options.g711 = true;
    options.aLaw = aLaw;
    QVERIFY2(camera.start(options), qPrintable(camera.errorText()));
    QTemporaryDir dir;

    const QString key = "{g711-event}";
    ReaderStreamProducer reader(key);
    DecoderStreamProducer decoder(key);
    connectReaderToDecoder(reader, decoder);
    EncoderStreamProducer encoder(key);
    EventProducer event(key, dir.filePath("events"));
    EventLog log;
    QObject context; // goes first: no queued report reaches a gone record
    watchEvents(event, &context, log);
    std::atomic<int> readSound{0};
    std::atomic<int> encodedSound{0};
    connect(
        &reader, &ReaderStreamProducer::audioPacketReady, &context,
        [&readSound](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++readSound; }, Qt::DirectConnection);
    connect(
        &encoder, &EncoderStreamProducer::audioPacketReady, &context,
        [&encodedSound](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++encodedSound; },
        Qt::DirectConnection);
    connect(&reader, &ReaderStreamProducer::videoPacketReady, &event, &EventProducer::videoPacketReadySlot);
    connect(&decoder, &DecoderStreamProducer::audioFrameReady, &encoder,
            &EncoderStreamProducer::onAudioFrameReadySlot);
    connect(&encoder, &EncoderStreamProducer::audioPacketReady, &event, &EventProducer::audioPacketReadySlot);
    QVERIFY(startStage(event));
    QVERIFY(startStage(encoder));
    QVERIFY(startStage(decoder));
    QVERIFY(startStage(reader));
    emit reader.startReadSignal(camera.url(), ReaderStreamProducer::RtspCamera);

    // A second of the camera's sound has been read (G.711: 50 packets a
    // second) before the set-up comes.
    QTRY_VERIFY_WITH_TIMEOUT(readSound >= 50, 30000);
    SpParamsList output;
    auto c = connect(
        &encoder, &EncoderStreamProducer::outputParamsReadySignal, this,
        [&output](SpParamsList list) { output = list; }, Qt::DirectConnection);
    encoder.initAudioEncoderOnly(OutputParams::make(reader.inputParams(), false, true));
    disconnect(c);
    QVERIFY(!output.isNull());
    QMetaObject::invokeMethod(&decoder, [&decoder, output]() { decoder.onReaderStartedSlot(output); });
    QMetaObject::invokeMethod(&event, [&event, output]() { event.onReaderStartedSlot(output); });

    // The event begins once some sound made after the set-up has come (the
    // pre-buffer still reaches back to the camera's first picture) and
    // records two seconds more.
    QTRY_VERIFY_WITH_TIMEOUT(encodedSound >= 10, 20000);
    motion(event);
    QTRY_COMPARE_WITH_TIMEOUT(log.started.size(), 1, 20000);
    const int atStart = encodedSound;
    QTRY_VERIFY_WITH_TIMEOUT(encodedSound >= atStart + 86, 20000);
    QMetaObject::invokeMethod(&event, [&event]() { event.shutdownSlot(); });
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 20000);
    reader.stop();

    const QString path = log.started.first().value("filePath").toString();
    const QJsonArray streams = TestMedia::probe(path).value("streams").toArray();
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams.at(0).toObject().value("codec_name").toString(), QString("h264"));
    QCOMPARE(streams.at(1).toObject().value("codec_name").toString(), QString("aac"));
    const QJsonArray pictures = TestMedia::frames(path, 0, 1);
    const QJsonArray sound = TestMedia::frames(path, 1, 1);
    QVERIFY(!pictures.isEmpty() && !sound.isEmpty());
    QCOMPARE(pictures.at(0).toObject().value("key_frame").toInt(), 1);
    const double picture = pictures.at(0).toObject().value("pts_time").toString().toDouble();
    const double first = sound.at(0).toObject().value("pts_time").toString().toDouble();
    // Within one AAC frame of the first picture (1024 samples at 44.1 kHz),
    // and as much earlier again for the encoder's priming (its first frame
    // holds 1024 samples of silence ahead of the sound); FLV counts in ms.
    const double frame = 1024.0 / 44100;
    const QString report = QString("first picture at %1 s, sound from %2 s").arg(picture).arg(first);
    qInfo() << report;
    QVERIFY2(first <= picture + frame + 0.001, qPrintable(report));
    QVERIFY2(first >= picture - 2 * frame - 0.001, qPrintable(report));
    // And it runs on without a break: the sound from before the set-up and
    // the sound after it meet where they were taken.
    const QJsonArray all = TestMedia::frames(path, 1);
    QVERIFY(all.size() >= 86);
    for (int i = 1; i < all.size(); ++i)
    {
        const double at = all.at(i).toObject().value("pts_time").toString().toDouble();
        const double before = all.at(i - 1).toObject().value("pts_time").toString().toDouble();
        QVERIFY2(at > before && at - before <= frame + 0.001,
                 qPrintable(QString("sound frame %1 at %2 s after one at %3 s").arg(i).arg(at).arg(before)));
    }
}

QTEST_GUILESS_MAIN(CameraPipelineTest)
#include "tst_cameraPipeline.moc"
