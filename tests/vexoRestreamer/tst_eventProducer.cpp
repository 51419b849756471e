// The event recording stage with short timers: the event rule, the detection
// reports, the pairing of start and finish reports, and a file that waits
// for the audio trailing its video.
#include "LogCapture.h"
#include "OutputParams.h"
#include "Stages.h"
#include "TestFrames.h"
#include "TestMedia.h"
#include "fpp/AudioParameters.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/producers/ArchiveDrive.h"
#include "vexoRestreamer/producers/ArchiveFolderMark.h"
#include "vexoRestreamer/producers/EncoderStreamProducer.h"
#include "vexoRestreamer/producers/EventProducer.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
// A recorder over a folder of its own whose reports this thread records.
struct WatchedRecorder
{
    WatchedRecorder(const QString& name, const EventProducer::Timings& timings) : event(name, dir.path())
    {
        event.setTimings(timings);
        watchEvents(event, &context, log);
    }
    QTemporaryDir dir;
    EventProducer event;
    EventLog log;
    QObject context; // goes first: no queued report reaches a gone log
};

// Output parameters of an opened H.264 encoder (global headers as extradata).
SpParamsList h264Output(int width, int height)
{
    const SpParamsList in = OutputParams::h264(width, height, 25, {1, 90000});
    SpParamsList out;
    EncoderStreamProducer encoder("{h264}");
    QObject::connect(&encoder, &EncoderStreamProducer::outputParamsReadySignal,
                     [&out](SpParamsList list) { out = list; });
    encoder.initVideoEncoderOnly(in);
    return out;
}

// Tells the stage of its video's streams.
void tellStreams(EventProducer& event, const SpParamsList& params)
{
    QMetaObject::invokeMethod(&event, [&event, params]() { event.onReaderStartedSlot(params); });
}

void motion(EventProducer& event)
{
    QMetaObject::invokeMethod(&event, [&event]() { event.onMotionDetectedSlot(); });
}

using TimedPacket = VexoCore::TimedSharedPointer<const fpp::Packet>;

// What an encoder gives, as it gives it: its streams' parameters and its
// packets in order. Lives on the encoder's thread, with the encoder.
struct EncodedOutput
{
    explicit EncodedOutput(EncoderStreamProducer& encoder)
    {
        QObject::connect(
            &encoder, &EncoderStreamProducer::outputParamsReadySignal, &encoder,
            [this](SpParamsList list) { params = list; }, Qt::DirectConnection);
        QObject::connect(
            &encoder, &EncoderStreamProducer::videoPacketReady, &encoder,
            [this](TimedPacket packet) { video << packet; }, Qt::DirectConnection);
        QObject::connect(
            &encoder, &EncoderStreamProducer::audioPacketReady, &encoder,
            [this](TimedPacket packet) { audio << packet; }, Qt::DirectConnection);
    }
    SpParamsList params;
    QVector<TimedPacket> video;
    QVector<TimedPacket> audio;
};

void feed(EventProducer& event, const TimedPacket& packet)
{
    QMetaObject::invokeMethod(&event,
                              [&event, packet]()
                              {
                                  if (packet->type() == fpp::MediaType::Video)
                                      event.videoPacketReadySlot(packet);
                                  else
                                      event.audioPacketReadySlot(packet);
                              });
}

// Start and end (s) of each packet of one stream ("v:0", "a:0") of a file.
QVector<std::pair<double, double>> packetSpans(const QString& file, const QString& stream)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                            "packet=pts_time,duration_time", "-of", "csv=p=0", file});
    probe.waitForFinished(30000);
    QVector<std::pair<double, double>> spans;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
    {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 2)
            continue;
        spans.append({fields.at(0).toDouble(), fields.at(0).toDouble() + fields.at(1).toDouble()});
    }
    return spans;
}

// A key picture of H.264 320x240 video, made now: an event's file starts
// with a key picture, and the archive hears of the event with it.
TimedPacket keyPicture()
{
    static std::shared_ptr<const fpp::Packet> encoded;
    if (!encoded)
    {
        EncoderStreamProducer encoder("{key}");
        QObject::connect(
            &encoder, &EncoderStreamProducer::videoPacketReady, &encoder,
            [](TimedPacket packet)
            {
                if (!encoded && packet->isKeyframe())
                    encoded = std::make_shared<const fpp::Packet>(*packet);
            },
            Qt::DirectConnection);
        encoder.initVideoEncoderOnly(OutputParams::list({OutputParams::h264Video(320, 240, 25, {1, 1000})}));
        for (int i = 0; i < 30 && !encoded; ++i)
            encoder.onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame>(
                TestFrames::picture(320, 240, 80, i * 40, {1, 1000})));
    }
    return TimedPacket(std::make_shared<const fpp::Packet>(*encoded));
}

// Tells the stage of its video (H.264, 320x240) and gives its pre-buffer a
// key picture.
void giveVideo(EventProducer& event)
{
    tellStreams(event, h264Output(320, 240));
    feed(event, keyPicture());
}

// Starts the stage's thread and tells it of its video's streams.
bool startWithStreams(EventProducer& event, const SpParamsList& params)
{
    if (!startStage(event))
        return false;
    tellStreams(event, params);
    return true;
}

// Starts the stage's thread and gives it its video.
bool startWithVideo(EventProducer& event)
{
    if (!startStage(event))
        return false;
    giveVideo(event);
    return true;
}

// Waits until another recorder, with these timings and an event started now,
// has seen its event ended by its timers: a recorder in its own thread, idle,
// whose timers of no more than that length ran before, has had them run out.
void waitForAnEventEndedByItsTimers(const EventProducer::Timings& timings)
{
    WatchedRecorder recorder("{peer}", timings);
    EventProducer& peer = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithVideo(peer));
    motion(peer);
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 30000);
}

// A fresh payload of an encoded packet (its age counts from now).
TimedPacket fresh(const TimedPacket& packet)
{
    return TimedPacket(std::make_shared<const fpp::Packet>(*packet));
}

void objects(EventProducer& event, const QJsonArray& elements)
{
    const SpDto dto = VexoCore::DTO::makeShared(VexoCore::DTO{{"objects", elements}});
    QMetaObject::invokeMethod(&event, [&event, dto]() { event.onObjectDetectedSlot(dto); });
}
// A picture at the given place of a camera's stream (25 a second), 100 KiB
// and its number long: its payload is filler, so that the files are told
// apart by their packets' sizes, not decoded. Made now.
constexpr int BigPictureBytes = 100 * 1024;
TimedPacket bigPicture(int number, bool key)
{
    auto packet = std::make_shared<fpp::Packet>(fpp::MediaType::Video);
    AVPacket* raw = packet->raw();
    if (av_new_packet(raw, BigPictureBytes + number) != 0)
        return TimedPacket();
    // One NAL unit of a slice after its start code (as the encoder gives
    // them), the rest filler.
    std::memset(raw->data, 0x55, raw->size);
    const unsigned char slice[] = {0, 0, 0, 1, static_cast<unsigned char>(key ? 0x65 : 0x41)};
    std::memcpy(raw->data, slice, sizeof slice);
    if (key)
        raw->flags |= AV_PKT_FLAG_KEY;
    packet->setTimeBase({1, 1000});
    packet->setPts(number * 40);
    packet->setDts(number * 40);
    packet->setDuration(40);
    return TimedPacket(std::shared_ptr<const fpp::Packet>(packet));
}

// The numbers of the big pictures a file holds, and whether each is a key
// picture, in the file's order.
QVector<std::pair<int, bool>> bigPicturesOf(const QString& file)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size,flags",
                            "-of", "csv=p=0", file});
    probe.waitForFinished(60000);
    QVector<std::pair<int, bool>> pictures;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
    {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 2)
            continue;
        pictures.append({fields.at(0).toInt() - BigPictureBytes, fields.at(1).startsWith('K')});
    }
    return pictures;
}

// What was sent to the stage so far, and what it queued to itself for it,
// has been handled, and its reports are in this thread's log.
bool handled(EventProducer& event)
{
    for (int round = 0; round < 2; ++round)
    {
        const auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            &event, [done] { *done = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([done] { return done->load(); }, 30000))
            return false;
    }
    QCoreApplication::processEvents();
    return true;
}

// Feeds big pictures from..to (to excluded), those at the given places key
// pictures, as fast as the stage takes them.
void feedBig(EventProducer& event, int from, int to, const QSet<int>& keys)
{
    for (int i = from; i < to; ++i)
    {
        feed(event, bigPicture(i, keys.contains(i)));
        // A few at a time: each is made when it is fed, and is no older when
        // the stage reads it.
        if (i % 50 == 49)
            QTest::qWait(20);
    }
}
} // namespace

class EventProducerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerPipelineMetaTypes(); }
    void eventRuleAndDetectionReports();
    void finishOnlyFollowsAnAnnouncedStart();
    void fileEndedByItsTimersWaitsForItsAudio();
    void startTimeIsTheFirstBufferedKeyFrames();
    void motionAfterTheStopStartsNoEvent_data();
    void motionAfterTheStopStartsNoEvent();
    void motionGoingOnLosesNoPictureBetweenEvents();
    void keyPicturesFurtherApartThanThePreBufferLoseNoPicture();
    void preBufferDropsAKeyPictureOnlyPastItsBound();
    void preBufferOfAFastCameraKeepsItsKeyPicture();
    void nextEventDoesNotReachBackAcrossAHole();
    void eventWithoutItsFileEndsAtOnce();
    void eventWaitsForAStandInWhileItsFolderIsAway();
    void eventRuleCountsFromTheMotionWithTheKeptPicturesOnTop();
};

// Motion all the time with events cut short by their timers: each event's
// file begins with the last key picture of the one before, so every picture
// from the first key picture on is in some file. The first event's
// pre-buffer holds no key picture: its file starts with the next one, and
// its row is dated from it.
void EventProducerTest::motionGoingOnLosesNoPictureBetweenEvents()
{
    EncoderStreamProducer encoder("{numbered}");
    EncodedOutput output(encoder);
    const SpParamsList& params = output.params;
    const QVector<TimedPacket>& video = output.video;
    encoder.initVideoEncoderOnly(OutputParams::list({OutputParams::h264Video(320, 240, 25, {1, 1000})}));
    QVERIFY(!params.isNull());
    for (int i = 0; i < 130; ++i)
        encoder.onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame>(
            TestFrames::numberedPicture(320, 240, i, i * 40, {1, 1000})));
    QVERIFY(video.size() >= 120);
    QVERIFY(video[0]->isKeyframe() && !video[1]->isKeyframe());
    int firstKey = -1;
    for (int i = 1; i < video.size() && firstKey < 0; ++i)
        if (video[i]->isKeyframe())
            firstKey = i;
    QVERIFY(firstKey > 1);

    WatchedRecorder recorder("{go-on}", {300, 900, 200, 300, 1000});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithStreams(event, params));
    // From picture 1 on (no key picture before the motion), 25 a second,
    // with motion at each.
    qint64 keyFedAt = 0;
    for (int i = 1; i < video.size(); ++i)
    {
        if (i == firstKey)
            keyFedAt = QDateTime::currentMSecsSinceEpoch();
        feed(event, fresh(video[i]));
        motion(event);
        QTest::qWait(40);
    }
    emit event.shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(log.started.size() >= 3 && log.finished.size() == log.started.size(), 10000);

    const qint64 firstStart = log.started.first().value("dtStart").toVariant().toLongLong();
    QVERIFY2(firstStart >= keyFedAt,
             qPrintable(QString("dated %1, first key picture fed at %2").arg(firstStart).arg(keyFedAt)));
    QSet<int> recorded;
    QString files;
    for (const QJsonObject& started : log.started)
    {
        const QVector<int> numbers = TestMedia::pictureNumbers(started.value("filePath").toString());
        QVERIFY(!numbers.isEmpty());
        files += QString(" [%1..%2]").arg(numbers.first()).arg(numbers.last());
        for (int number : numbers)
            recorded.insert(number);
    }
    QCOMPARE(TestMedia::pictureNumbers(log.started.first().value("filePath").toString()).first(), firstKey);
    QStringList missing;
    for (int i = firstKey; i < video.size(); ++i)
        if (!recorded.contains(i))
            missing << QString::number(i);
    QVERIFY2(missing.isEmpty(), qPrintable("pictures in no file: " + missing.join(", ") + "; files" + files));
}

// A camera whose key pictures are 1500 pictures apart (60 s at 25 a second),
// far more than the pre-buffer's capacity, under motion all the time, with
// events that end every 0.9 s:
// each event's file begins with the last key picture before it, however far
// back, so every picture is in some file and no file goes for want of a key
// picture. Fed faster than the camera's rate, with short event timers.
void EventProducerTest::keyPicturesFurtherApartThanThePreBufferLoseNoPicture()
{
    constexpr int KeyInterval = 1500;
    static_assert(KeyInterval > EventProducer::PacketBufferCapacity, "key pictures beyond the capacity");
    EncoderStreamProducer encoder("{far-keys}");
    EncodedOutput output(encoder);
    const SpParamsList& params = output.params;
    const QVector<TimedPacket>& video = output.video;
    auto h264 = OutputParams::h264Video(320, 240, 25, {1, 1000});
    h264->setGopSize(KeyInterval);
    encoder.initVideoEncoderOnly(OutputParams::list({h264}));
    QVERIFY(!params.isNull());
    for (int i = 0; i < KeyInterval + 200; ++i)
        encoder.onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame>(
            TestFrames::numberedPicture(320, 240, i, i * 40, {1, 1000})));
    QVERIFY(video.size() >= KeyInterval + 100);
    QVector<int> keys;
    for (int i = 0; i < video.size(); ++i)
        if (video[i]->isKeyframe())
            keys << i;
    QVERIFY2(keys.size() >= 2 && keys[1] - keys[0] > EventProducer::PacketBufferCapacity,
             qPrintable(QString("key pictures at %1")
                            .arg(
                                [&keys]()
                                {
                                    QStringList at;
                                    for (int k : keys)
                                        at << QString::number(k);
                                    return at.join(", ");
                                }())));

    LogCapture lines;
    WatchedRecorder recorder("{far-keys}", {300, 900, 200, 300, 1000});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithStreams(event, params));
    for (int i = 0; i < video.size(); ++i)
    {
        feed(event, fresh(video[i]));
        motion(event);
        QTest::qWait(5);
    }
    emit event.shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(log.started.size() >= 3 && log.finished.size() == log.started.size(), 20000);

    QSet<int> recorded;
    QString files;
    for (const QJsonObject& started : log.started)
    {
        const QVector<int> numbers = TestMedia::pictureNumbers(started.value("filePath").toString());
        QVERIFY(!numbers.isEmpty());
        files += QString(" [%1..%2]").arg(numbers.first()).arg(numbers.last());
        for (int number : numbers)
            recorded.insert(number);
    }
    QStringList missing;
    for (int i = 0; i < video.size(); ++i)
        if (!recorded.contains(i))
            missing << QString::number(i);
    QVERIFY2(missing.isEmpty(), qPrintable(QString("%1 pictures in no file: %2; files%3")
                                               .arg(missing.size())
                                               .arg(missing.mid(0, 20).join(", "))
                                               .arg(files)));
    QCOMPARE(lines.count("no key picture reached it"), 0);
}

// A camera sends a key picture and then 70 MiB of pictures without another
// (700 of 100 KiB): past 48 MiB the pre-buffer lets its key picture go and
// keeps only its newest 540 packets, so the next event's file begins with
// the next key picture, and holds nothing from before it.
void EventProducerTest::preBufferDropsAKeyPictureOnlyPastItsBound()
{
    static_assert(700LL * BigPictureBytes > EventProducer::PacketBufferMaxBytes, "past the bound");
    WatchedRecorder recorder("{no-more-keys}", {60000, 120000, 60000, 300, 1000});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithStreams(event, h264Output(320, 240)));
    feedBig(event, 0, 701, {0});
    motion(event);
    // No key picture in the pre-buffer: the file waits for the next one.
    feedBig(event, 701, 702, {});
    QVERIFY(handled(event));
    QCOMPARE(log.started.size(), 0);
    feedBig(event, 702, 712, {702});
    emit event.shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(log.started.size() == 1 && log.finished.size() == 1, 30000);
    const QString file = log.started.first().value("filePath").toString();
    const QVector<std::pair<int, bool>> pictures = bigPicturesOf(file);
    QVERIFY2(!pictures.isEmpty() && pictures.first() == std::make_pair(702, true),
             qPrintable(QString("%1 pictures, the first %2")
                            .arg(pictures.size())
                            .arg(pictures.isEmpty() ? -1 : pictures.first().first)));
    QCOMPARE(pictures.size(), 10);
    QVERIFY(QFileInfo(file).size() < 2 * 1024 * 1024);
}

// A camera whose key pictures lie 600 pictures of 100 KiB apart (58.6 MiB,
// more than the pre-buffer's 48 MiB: 16 Mbit/s with a key picture every
// 30 s): once it has sent two key pictures, the pre-buffer keeps the last
// one and all that follows, so an event that starts just before the next
// key picture begins with the last one, and loses none of the pictures
// between them.
void EventProducerTest::preBufferOfAFastCameraKeepsItsKeyPicture()
{
    static_assert(599LL * BigPictureBytes > EventProducer::PacketBufferMaxBytes, "past the bound");
    WatchedRecorder recorder("{fast-camera}", {60000, 120000, 60000, 300, 1000});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithStreams(event, h264Output(320, 240)));
    feedBig(event, 0, 1200, {0, 600});
    motion(event);
    feedBig(event, 1200, 1210, {1200});
    emit event.shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(log.started.size() == 1 && log.finished.size() == 1, 30000);
    const QVector<std::pair<int, bool>> pictures =
        bigPicturesOf(log.started.first().value("filePath").toString());
    QVERIFY2(!pictures.isEmpty() && pictures.first() == std::make_pair(600, true),
             qPrintable(QString("%1 pictures, the first %2")
                            .arg(pictures.size())
                            .arg(pictures.isEmpty() ? -1 : pictures.first().first)));
    QCOMPARE(pictures.size(), 610);
    for (int i = 0; i < pictures.size(); ++i)
        QCOMPARE(pictures.at(i).first, 600 + i);
}

// Motion all the time, and the camera's pictures stop for 20 s (it dropped,
// or hung) while an event records: that event ends in the hole, and the
// next one, at the camera's first key picture after it, begins with that
// picture, not with the last event's final pictures from before the hole,
// so that its row does not span the hole.
void EventProducerTest::nextEventDoesNotReachBackAcrossAHole()
{
    WatchedRecorder recorder("{hole}", {300, 900, 200, 300, 1000});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithStreams(event, h264Output(320, 240)));
    for (int i = 0; i < 25; ++i)
    {
        feed(event, bigPicture(i, i == 0));
        motion(event);
    }
    QTRY_VERIFY_WITH_TIMEOUT(log.started.size() == 1 && log.finished.size() == 1, 30000);
    // 20 s later on the camera's clock (500 pictures at 25 a second).
    for (int i = 525; i < 550; ++i)
    {
        feed(event, bigPicture(i, i == 525));
        motion(event);
    }
    emit event.shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(log.started.size() == 2 && log.finished.size() == 2, 30000);
    QCOMPARE(bigPicturesOf(log.started.first().value("filePath").toString()).size(), 25);
    const QVector<std::pair<int, bool>> pictures =
        bigPicturesOf(log.started.at(1).value("filePath").toString());
    QVERIFY2(!pictures.isEmpty() && pictures.first() == std::make_pair(525, true),
             qPrintable(QString("%1 pictures, the first %2")
                            .arg(pictures.size())
                            .arg(pictures.isEmpty() ? -1 : pictures.first().first)));
    QCOMPARE(pictures.size(), 25);
    const qint64 rowMs = log.finished.at(1).value("dtEnd").toVariant().toLongLong() -
                         log.started.at(1).value("dtStart").toVariant().toLongLong();
    QVERIFY2(rowMs >= 0 && rowMs <= 25 * 40, qPrintable(QString("the row spans %1 ms").arg(rowMs)));
}

// The events folder cannot be made (a plain file has its name): the event
// ends at once, logged once however often motion comes, and once the
// folder can be made the next motion records.
void EventProducerTest::eventWithoutItsFileEndsAtOnce()
{
    LogCapture lines;
    WatchedRecorder recorder("{no-folder}", {60000, 120000, 60000, 300, 1000, 500});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    const QString folder = recorder.dir.filePath("events");
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(startWithVideo(event));
    emit event.setAbsPathStorageSignal(VexoCore::DTO::makeShared(VexoCore::DTO{{"path", folder}}));
    for (int i = 0; i < 20; ++i)
    {
        motion(event);
        QTest::qWait(100);
    }
    QMetaObject::invokeMethod(
        &event, [] {}, Qt::BlockingQueuedConnection);
    QCOMPARE(log.started.size(), 0);
    QCOMPARE(lines.count("The event's file could not be made"), 1);

    // The folder is back: motion records within a few retry pauses (not
    // the event's 45/90 s timers).
    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().mkpath(folder));
    QElapsedTimer back;
    back.start();
    while (log.started.isEmpty() && back.elapsed() < 6000)
    {
        motion(event);
        QTest::qWait(100);
    }
    QVERIFY2(!log.started.isEmpty() && back.elapsed() < 6000, qPrintable(QString::number(back.elapsed())));
    QVERIFY(log.started.first().value("filePath").toString().startsWith(folder + "/"));
    QCOMPARE(lines.count("Event recording works again"), 1);
}

// The archive folder is away as motion comes (another drive's mark is in
// it, as when the drive was swapped): the event waits for its file, said
// once, and when the server names a stand-in folder the file is made there
// at once, beginning with the key picture before the motion; no line says
// the event went without a file. An event whose folder stays away to its
// end ends without one, said once.
void EventProducerTest::eventWaitsForAStandInWhileItsFolderIsAway()
{
    LogCapture lines;
    QTemporaryDir folders;
    const QString drive = folders.filePath("drive");
    const QString standIn = folders.filePath("standIn");
    QVERIFY(QDir().mkpath(drive) && QDir().mkpath(standIn));
    ArchiveFolderMark::mark(drive, ArchiveFolderMark::newIdentity());
    ArchiveDrive::expect(drive, ArchiveFolderMark::newIdentity());
    const auto forget = qScopeGuard([&drive] { ArchiveDrive::expect(drive, QString()); });
    const auto storage = [](const QString& folder) {
        return VexoCore::DTO::makeShared(VexoCore::DTO{{"path", folder + "/events"}});
    };
    // The recorder started on the drive's folder, with a key picture and
    // then motion.
    const auto motionOnTheDrive = [&storage, &drive](EventProducer& event)
    {
        if (!startWithStreams(event, h264Output(320, 240)))
            return false;
        emit event.setAbsPathStorageSignal(storage(drive));
        feedBig(event, 0, 10, {0});
        motion(event);
        return true;
    };
    const QString waits = "The event's file waits for a usable archive folder";
    const QString without = "The event's file could not be made";
    {
        WatchedRecorder recorder("{away}", {60000, 120000, 60000, 300, 1000, 500});
        EventProducer& event = recorder.event;
        EventLog& log = recorder.log;
        QVERIFY(motionOnTheDrive(event));
        feedBig(event, 10, 30, {25});
        QVERIFY(handled(event));
        QCOMPARE(log.started.size(), 0);
        QCOMPARE(lines.count(waits), 1);

        emit event.setAbsPathStorageSignal(storage(standIn));
        QVERIFY(handled(event));
        QCOMPARE(log.started.size(), 1);
        const QString file = log.started.first().value("filePath").toString();
        QVERIFY2(file.startsWith(standIn + "/events/"), qPrintable(file));
        feedBig(event, 30, 40, {});
        emit event.shutdownSignal();
        QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 30000);
        const QVector<std::pair<int, bool>> pictures = bigPicturesOf(file);
        QVERIFY2(pictures.size() == 40 && pictures.first() == std::make_pair(0, true),
                 qPrintable(QString("%1 pictures, the first %2")
                                .arg(pictures.size())
                                .arg(pictures.isEmpty() ? -1 : pictures.first().first)));
        QCOMPARE(lines.count(without), 0);
    }
    {
        // Timers that end the event within a second.
        WatchedRecorder recorder("{stays away}", {300, 1000, 300, 300, 1000, 500});
        EventProducer& event = recorder.event;
        EventLog& log = recorder.log;
        QVERIFY(motionOnTheDrive(event));
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(without), 1, 30000);
        QVERIFY(handled(event));
        QCOMPARE(log.started.size(), 0);
        QCOMPARE(lines.count(waits), 2);
    }
}

void EventProducerTest::motionAfterTheStopStartsNoEvent_data()
{
    QTest::addColumn<bool>("serverStop");
    // The server's stop is for good; switching motion detection off (the
    // plain shutdown) is not: motion after it is switched on again records.
    QTest::newRow("server stop") << true;
    QTest::newRow("motion switched off") << false;
}

void EventProducerTest::motionAfterTheStopStartsNoEvent()
{
    QFETCH(bool, serverStop);
    WatchedRecorder recorder("{stop}", {500, 2000, 200, 300});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithVideo(event));
    motion(event);
    QTRY_COMPARE_WITH_TIMEOUT(log.started.size(), 1, 10000);
    QMetaObject::invokeMethod(&event,
                              [&event, serverStop]()
                              {
                                  if (serverStop)
                                      event.endForStop();
                                  else
                                      event.shutdownSlot();
                              });
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 10000);
    // Motion goes on: once its call has run in the recorder's thread, its
    // start (if any) is on its way here.
    motion(event);
    QMetaObject::invokeMethod(
        &event, [] {}, Qt::BlockingQueuedConnection);
    if (serverStop)
    {
        QCoreApplication::processEvents();
        QCOMPARE(log.started.size(), 1);
    }
    else
        QTRY_COMPARE_WITH_TIMEOUT(log.started.size(), 2, 10000);
}

void EventProducerTest::eventRuleAndDetectionReports()
{
    WatchedRecorder recorder("{rule}", {1500, 6000, 500, 300});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithVideo(event));

    QElapsedTimer clock;
    clock.start();
    motion(event);
    QTRY_COMPARE_WITH_TIMEOUT(log.started.size(), 1, 10000);
    objects(event,
            {QJsonObject{{"objectName", "person"}, {"percent", 0.5}},
             QJsonObject{{"objectName", "car"}, {"percent", 0.29}}, QJsonObject{{"objectName", "car"}}});
    objects(event, {QJsonObject{{"objectName", "name"}, {"text", "Alice"}, {"percent", 1}},
                    QJsonObject{{"objectName", "person"}, {"percent", 0.9}},
                    QJsonObject{{"objectName", "licplate"}, {"text", "AB123"}, {"percent", 0.3}}});
    // Late in the event (its fourth report, 1.2 s on), motion keeps it 500 ms
    // longer than this signal (a timer of the product's kind may end up to 5 %
    // early), past its shortest length.
    QTRY_VERIFY_WITH_TIMEOUT(log.reports.size() >= 4, 10000);
    QCOMPARE(log.finished.size(), 0);
    const qint64 motionAt = clock.elapsed();
    motion(event);
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 10000);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= std::max<qint64>(1500, motionAt + 475) && elapsed < 5000,
             qPrintable(QString("%1 ms, motion at %2 ms").arg(elapsed).arg(motionAt)));

    QVERIFY(!log.reports.isEmpty());
    const QJsonObject last = log.reports.last();
    QCOMPARE(last.value("ctxProducerKey").toString(), QString("{rule}"));
    QCOMPARE(last.value("objects").toObject(), (QJsonObject{{"Alice", 1}, {"AB123", 1}}));
    // Each report names the recording it is about.
    for (const QJsonObject& report : log.reports)
        QCOMPARE(report.value("archiveUuid"), log.started.first().value("archiveUuid"));
    QCOMPARE(log.finished.first().value("archiveUuid"), log.started.first().value("archiveUuid"));
}

void EventProducerTest::finishOnlyFollowsAnAnnouncedStart()
{
    WatchedRecorder recorder("{pairs}", {500, 2000, 200, 300});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startStage(event));

    motion(event); // no output parameters yet: no file, no start
    // A call queued to the recorder's thread after each signal has run once
    // the signal has; its reports come back queued, before what this thread
    // handles afterwards.
    QMetaObject::invokeMethod(
        &event, [] {}, Qt::BlockingQueuedConnection);
    emit event.shutdownSignal(); // idle shutdown
    QMetaObject::invokeMethod(
        &event, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
    QCOMPARE(log.started.size(), 0);
    QCOMPARE(log.finished.size(), 0);

    giveVideo(event);
    motion(event);
    QTRY_COMPARE_WITH_TIMEOUT(log.started.size(), 1, 10000);
    emit event.shutdownSignal(); // shutdown during an event finishes it
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 10000);
    QCOMPARE(log.finished.first().value("archiveUuid"), log.started.first().value("archiveUuid"));
    // Its timers (2 s at the most), had they gone on, would have ended it
    // again by the time an event started now and as long has ended.
    waitForAnEventEndedByItsTimers({2000, 4000, 200, 300});
    QCoreApplication::processEvents();
    QCOMPARE(log.finished.size(), 1);
    QVERIFY(event.isRunning());
}

void EventProducerTest::fileEndedByItsTimersWaitsForItsAudio()
{
    // Real H.264 and AAC packets, 2.2 s of each; re-encoded audio reaches
    // the recorder later than its video: the last three audio packets come
    // only after the event's timers have ended it.
    EncoderStreamProducer encoder("{catch-up}");
    EncodedOutput output(encoder);
    const SpParamsList& params = output.params;
    const QVector<TimedPacket>& video = output.video;
    const QVector<TimedPacket>& audio = output.audio;
    encoder.initVideoAndAudioEncoders(
        OutputParams::list({OutputParams::h264Video(320, 240, 25, {1, 1000}), OutputParams::aac()}));
    QVERIFY(!params.isNull());
    for (int i = 0; i < 55; ++i)
        encoder.onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame>(
            TestFrames::picture(320, 240, (i * 9) % 255, i * 40, {1, 1000})));
    for (int i = 0; i * 1024 < 44100 * 22 / 10; ++i)
        encoder.onAudioFrameReadySlot(
            VexoCore::TimedSharedPointer<const fpp::Frame>(TestFrames::audio(1024, i * 1024, {1, 44100})));
    encoder.onAudioEndedSlot();
    QCOMPARE(video.size(), 55);
    QVERIFY(audio.size() > 90);
    const auto seconds = [](const TimedPacket& packet)
    { return double(packet->pts()) * packet->timeBase().num / packet->timeBase().den; };

    const EventProducer::Timings timings{500, 6000, 200, 300, 10000};
    WatchedRecorder recorder("{catch-up}", timings);
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithStreams(event, params));
    // Motion before the first picture: the file starts with it, and the
    // archive hears of the event then.
    motion(event);

    // Two seconds of video with the audio up to three packets short of it,
    // in the order the recorder meets them.
    const int lateAudio = int(std::count_if(audio.begin(), audio.end(),
                                            [&](const TimedPacket& packet)
                                            { return seconds(packet) >= 2.0 - 3 * 1024.0 / 44100; }));
    int a = 0;
    for (int v = 0; v < 50; ++v)
    {
        feed(event, video[v]);
        while (a < audio.size() - lateAudio && seconds(audio[a]) < seconds(video[v]))
            feed(event, audio[a++]);
    }
    while (a < audio.size() - lateAudio && seconds(audio[a]) < 2.0 - 3 * 1024.0 / 44100)
        feed(event, audio[a++]);
    QTRY_COMPARE_WITH_TIMEOUT(log.started.size(), 1, 10000);
    // The timers end the event (0.5 s); the video that comes next is not
    // the file's any more.
    QMetaObject::invokeMethod(
        &event, [] {}, Qt::BlockingQueuedConnection);
    waitForAnEventEndedByItsTimers(timings);
    for (int v = 50; v < 55; ++v)
        feed(event, video[v]);
    QCOMPARE(log.finished.size(), 0);
    // The trailing audio arrives: the file takes it up to its video's end
    // and ends then, long before the catch-up bound.
    while (a < audio.size())
        feed(event, audio[a++]);
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 5000);
    QCOMPARE(log.finished.first().value("archiveUuid"), log.started.first().value("archiveUuid"));

    const QString file = log.started.first().value("filePath").toString();
    const auto videoSpans = packetSpans(file, "v:0");
    const auto audioSpans = packetSpans(file, "a:0");
    QCOMPARE(videoSpans.size(), 50);
    QVERIFY(!audioSpans.isEmpty());
    const double videoLength = videoSpans.last().second - videoSpans.first().first;
    const double audioLength = audioSpans.last().second - audioSpans.first().first;
    const QString report = QString("video %1..%2, audio %3..%4")
                               .arg(videoSpans.first().first)
                               .arg(videoSpans.last().second)
                               .arg(audioSpans.first().first)
                               .arg(audioSpans.last().second);
    QVERIFY2(std::abs(videoLength - audioLength) <= 1024.0 / 44100 + 0.001, qPrintable(report));
    QVERIFY2(audioSpans.last().second >= videoSpans.last().second - 0.001, qPrintable(report));
}

void EventProducerTest::startTimeIsTheFirstBufferedKeyFrames()
{
    // Three seconds of a camera's H.264 (a key frame every 12 frames) reach
    // the recorder before the motion, starting with non-key frames. The
    // newest of them arrives as the motion comes, so the first key frame
    // the file begins with was seen that packet's time span earlier: the
    // event starts then, and its row (dtEnd - dtStart) is as long as its
    // file.
    EncoderStreamProducer encoder("{pre-buffer}");
    EncodedOutput output(encoder);
    const SpParamsList& params = output.params;
    const QVector<TimedPacket>& video = output.video;
    encoder.initVideoEncoderOnly(OutputParams::list({OutputParams::h264Video(320, 240, 25, {1, 1000})}));
    QVERIFY(!params.isNull());
    for (int i = 0; i < 85; ++i)
        encoder.onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame>(
            TestFrames::picture(320, 240, (i * 9) % 255, i * 40, {1, 1000})));
    QVERIFY(video.size() >= 80);
    const auto ms = [](const TimedPacket& packet) {
        return qint64(av_rescale_q(packet->dts(), packet->timeBase(), {1, 1000}));
    };
    // Packets 5..79: 3 s, the first key frame among them is the 13th frame.
    const int first = 5, last = 79;
    int firstKey = -1;
    for (int i = first; i <= last && firstKey < 0; ++i)
        if (video[i]->isKeyframe())
            firstKey = i;
    QVERIFY(firstKey > first);
    QVERIFY(!video[first]->isKeyframe());
    const qint64 bufferedMs = ms(video[last]) - ms(video[firstKey]);
    QVERIFY2(bufferedMs >= 2500, qPrintable(QString::number(bufferedMs)));

    WatchedRecorder recorder("{pre-buffer}", {60000, 120000, 60000, 60000});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithStreams(event, params));
    for (int i = first; i <= last; ++i)
        feed(event, video[i]);
    // The motion is taken after every packet above; the shutdown right
    // after the start ends the file with the buffered video alone.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    motion(event);
    emit event.shutdownSignal();
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 10000);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(log.started.size(), 1);

    // The newest packet's arrival lies between "before" and "after".
    const qint64 dtStart = log.started.first().value("dtStart").toVariant().toLongLong();
    const QString span = QString("dtStart %1, first key frame seen between %2 and %3")
                             .arg(dtStart)
                             .arg(before - bufferedMs)
                             .arg(after - bufferedMs);
    QVERIFY2(dtStart >= before - bufferedMs - 100 && dtStart <= after - bufferedMs + 100, qPrintable(span));

    const QString file = log.started.first().value("filePath").toString();
    const auto spans = packetSpans(file, "v:0");
    QCOMPARE(spans.size(), last - firstKey + 1);
    // The camera's clock is not the file's: its first key frame is its time 0.
    QVERIFY2(spans.first().first == 0.0, qPrintable(QString::number(spans.first().first)));
    const double fileSeconds = spans.last().second - spans.first().first;
    const qint64 rowMs = log.finished.first().value("dtEnd").toVariant().toLongLong() - dtStart;
    QVERIFY2(std::abs(rowMs / 1000.0 - fileSeconds) <= 0.2,
             qPrintable(QString("row %1 ms, file %2 s").arg(rowMs).arg(fileSeconds)));
}

// An event under motion all the time, ended by its longest-time timer
// (2 s here, 90 s in the product): the rule counts from the motion that
// started it, and the two seconds of pictures kept before that motion come
// on top, in the file and in its row, which starts with the file's first
// picture. Real H.264 of numbered pictures, the live ones fed at the
// camera's rate.
void EventProducerTest::eventRuleCountsFromTheMotionWithTheKeptPicturesOnTop()
{
    EncoderStreamProducer encoder("{length}");
    EncodedOutput output(encoder);
    encoder.initVideoEncoderOnly(OutputParams::list({OutputParams::h264Video(320, 240, 25, {1, 1000})}));
    QVERIFY(!output.params.isNull());
    const int kept = 50; // 2 s before the motion
    for (int i = 0; i < kept + 150; ++i)
        encoder.onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame>(
            TestFrames::numberedPicture(320, 240, i, i * 40, {1, 1000})));
    const QVector<TimedPacket>& video = output.video;
    QVERIFY(video.size() >= kept + 140 && video[0]->isKeyframe());

    const int longestMs = 2000;
    WatchedRecorder recorder("{length}", {1000, longestMs, 1500, 300, 1000});
    EventProducer& event = recorder.event;
    EventLog& log = recorder.log;
    QVERIFY(startWithStreams(event, output.params));
    for (int i = 0; i < kept; ++i)
        feed(event, fresh(video[i]));
    const qint64 motionAt = QDateTime::currentMSecsSinceEpoch();
    motion(event);
    int fed = kept;
    qint64 startSeenAt = 0; // the start was taken before this
    for (; fed < video.size() && log.finished.isEmpty(); ++fed)
    {
        feed(event, fresh(video[fed]));
        motion(event);
        QTest::qWait(40);
        if (startSeenAt == 0 && !log.started.isEmpty())
            startSeenAt = QDateTime::currentMSecsSinceEpoch();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!log.finished.isEmpty(), 10000);
    QVERIFY2(fed < video.size(), "the event did not end while the pictures were fed");
    emit event.shutdownSignal();
    QVERIFY(handled(event));
    // A motion fed before this thread heard of the end may have started
    // the next event: the first one is judged.
    QCOMPARE(log.finished.first().value("archiveUuid"), log.started.first().value("archiveUuid"));

    const QString file = log.started.first().value("filePath").toString();
    const QVector<int> numbers = TestMedia::pictureNumbers(file);
    QVERIFY(!numbers.isEmpty());
    // The file begins with the pictures kept before the motion.
    QCOMPARE(numbers.first(), 0);
    // From the motion on, no more than the rule's longest time (and the
    // few pictures on their way at its end).
    const int afterMotion =
        int(std::count_if(numbers.begin(), numbers.end(), [](int n) { return n >= kept; }));
    QVERIFY2(afterMotion <= longestMs / 40 + 5,
             qPrintable(QString("%1 pictures after the motion").arg(afterMotion)));
    const auto spans = packetSpans(file, "v:0");
    const double fileSeconds = spans.last().second - spans.first().first;
    QVERIFY2(fileSeconds >= (kept - 1) * 40 / 1000.0 + 0.5 &&
                 fileSeconds <= (kept * 40 + longestMs) / 1000.0 + 0.3,
             qPrintable(QString("the file holds %1 s").arg(fileSeconds)));
    // The row starts with the first kept picture, and is as long as the file.
    const qint64 dtStart = log.started.first().value("dtStart").toVariant().toLongLong();
    const qint64 dtEnd = log.finished.first().value("dtEnd").toVariant().toLongLong();
    const qint64 keptMs = (kept - 1) * 40;
    QVERIFY(startSeenAt > 0);
    QVERIFY2(dtStart >= motionAt - keptMs - 100 && dtStart <= startSeenAt - keptMs + 100,
             qPrintable(QString("dated %1 ms before the motion, the start seen %2 ms after it")
                            .arg(motionAt - dtStart)
                            .arg(startSeenAt - motionAt)));
    QVERIFY2(std::abs((dtEnd - dtStart) / 1000.0 - fileSeconds) <= 0.2,
             qPrintable(QString("row %1 ms, file %2 s").arg(dtEnd - dtStart).arg(fileSeconds)));
}

QTEST_GUILESS_MAIN(EventProducerTest)
#include "tst_eventProducer.moc"
