// Timelapse recording fed with generated frames at 30 per second: hourly
// segments cut early by an injected segment length, one frame in 30, small
// files removed, and the event-mode pairing of begins and ends.
#include "DayFolders.h"
#include "LogCapture.h"
#include "OutputParams.h"
#include "Stages.h"
#include "TestFrames.h"
#include "TestMedia.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/MediaClock.h"
#include "vexoRestreamer/producers/TimelapseProducer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <sys/resource.h>

extern "C"
{
#include <libavutil/mathematics.h>
}

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
constexpr AVRational CameraTimeBase{1, 90000};

struct SegmentLog
{
    QList<QJsonObject> started;
    QList<QJsonObject> finished;
};

class Fixture
{
public:
    Fixture(const QString& mode, const QString& folder, int width, int height)
        : params(OutputParams::h264(width, height, 30, CameraTimeBase)),
          producer({{"ctxProducerKey", "{tl}"},
                    {"mode", mode},
                    {"absPath2TmlpsDir", folder},
                    {"bufferSize", 1200}})
    {
        producer.setInputParamsLookup([this](const QString&) -> std::optional<SpParamsList>
                                      { return params; });
    }

    void start()
    {
        QObject::connect(&producer, &TimelapseProducer::timelapseStarted, &context,
                         [this](SpDto dto) { log.started << *dto; });
        QObject::connect(&producer, &TimelapseProducer::timelapseFinished, &context,
                         [this](SpDto dto) { log.finished << *dto; });
        QVERIFY(startStage(producer));
        const SpParamsList list = params;
        QMetaObject::invokeMethod(&producer, [this, list]() { producer.onReaderStartedSlot(list); });
    }

    // Sends frames at 30 per second for the given time, as the decoder would.
    int feed(int milliseconds, int luma, int width, int height)
    {
        QElapsedTimer timer;
        timer.start();
        int sent = 0;
        while (timer.elapsed() < milliseconds)
        {
            const qint64 due = sent * 1000 / 30;
            if (timer.elapsed() < due)
            {
                QTest::qWait(int(due - timer.elapsed()));
                continue;
            }
            VexoCore::TimedSharedPointer<const fpp::Frame> frame(
                TestFrames::picture(width, height, luma, m_pts, CameraTimeBase));
            m_pts += 3000;
            QMetaObject::invokeMethod(&producer, [this, frame]() { producer.onVideoFrameReadySlot(frame); });
            ++sent;
        }
        return sent;
    }

    // Sends that many frames at once, 30 per second of the camera's time
    // apart: what a camera's burst gives the decoder after a stall.
    void feedAtOnce(int frames, int luma, int width, int height)
    {
        for (int i = 0; i < frames; ++i)
        {
            VexoCore::TimedSharedPointer<const fpp::Frame> frame(
                TestFrames::picture(width, height, luma, m_pts, CameraTimeBase));
            m_pts += 3000;
            QMetaObject::invokeMethod(&producer, [this, frame]() { producer.onVideoFrameReadySlot(frame); });
        }
    }

    // Sends that many frames at once, 30 a second apart, stamped on the
    // pipeline's time line from firstUs on (as the reader stamps a camera's).
    void feedOnTheTimeLine(std::int64_t firstUs, int frames, int luma, int width, int height)
    {
        for (int i = 0; i < frames; ++i)
        {
            VexoCore::TimedSharedPointer<const fpp::Frame> frame(TestFrames::picture(
                width, height, luma, av_rescale_q(firstUs + i * 1000000 / 30, AV_TIME_BASE_Q, CameraTimeBase),
                CameraTimeBase));
            QMetaObject::invokeMethod(&producer, [this, frame]() { producer.onVideoFrameReadySlot(frame); });
        }
    }

    // Instead of a quiet period: what was sent to the recorder so far, and
    // the steps it queued to itself for it, has been handled (two calls
    // queued there one after the other have run), and its reports, queued
    // to this thread, are in the log.
    bool catchUp()
    {
        for (int round = 0; round < 2; ++round)
        {
            const auto done = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(
                &producer, [done] { *done = true; }, Qt::QueuedConnection);
            if (!QTest::qWaitFor([done] { return done->load(); }, 30000))
                return false;
        }
        QCoreApplication::processEvents();
        return true;
    }

    SpParamsList params;
    TimelapseProducer producer;
    SegmentLog log;
    QObject context; // goes first: no queued report reaches a gone log

private:
    std::int64_t m_pts = 90000;
};

// Files of this process may not grow past the limit while it lives, as on a
// full disk: writes beyond it fail (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    bool ok() const { return m_ok; }
    void lift()
    {
        if (m_ok)
            setrlimit(RLIMIT_FSIZE, &m_saved);
        m_ok = false;
    }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

QString fileOf(const QJsonObject& started)
{
    return started.value("filePath").toString();
}

// The time a timelapse file's pictures were taken over, in ms, from the
// first to the last (the file plays 30 times faster).
qint64 takenOverMs(const QJsonArray& pictures)
{
    return qint64((pictures.last().toObject().value("pts_time").toString().toDouble() -
                   pictures.first().toObject().value("pts_time").toString().toDouble()) *
                  1000 * 30);
}

// The start of the log's first finished segment: its finish report's, or
// when that has none, its start report's.
qint64 finishedStartMs(const SegmentLog& log)
{
    const QJsonObject& finished = log.finished.first();
    return finished.contains("dtStart") ? finished.value("dtStart").toVariant().toLongLong()
                                        : log.started.first().value("dtStart").toVariant().toLongLong();
}

// Bytes of an FLV file after its last whole tag (a packet cut by the write
// the disk refused); -1 when it is not FLV.
qint64 flvBytesAfterLastTag(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = file.readAll();
    const auto byte = [&data](qint64 at) { return qint64(quint8(data.at(int(at)))); };
    if (data.size() < 13 || !data.startsWith("FLV"))
        return -1;
    qint64 at = (byte(5) << 24 | byte(6) << 16 | byte(7) << 8 | byte(8)) + 4;
    while (at + 11 <= data.size())
    {
        const qint64 end = at + 11 + (byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3)) + 4;
        if (end > data.size())
            break;
        at = end;
    }
    return data.size() - at;
}
} // namespace

class TimelapseTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerPipelineMetaTypes(); }
    void fullTimelapseCutsSegmentsOfOneFrameInThirty();
    void segmentWithVideoIsKeptHoweverShort_data();
    void segmentWithVideoIsKeptHoweverShort();
    void eventModeFollowsTheEvents();
    void burstReadAtOnceKeepsItsSpan();
    void segmentStartsWhenItsFirstPictureWasTaken();
    void segmentAfterAnEventStartsNoEarlierThanItsEnd_data();
    void segmentAfterAnEventStartsNoEarlierThanItsEnd();
    void shutdownFinishesTheOpenSegmentForGood_data();
    void shutdownFinishesTheOpenSegmentForGood();
    void fullDiskEndsTheSegmentOnce();
    void fullDiskLeavesNoTornPacket();
    void switchSentBeforeTheThreadRunsIsKept();
    void switchesBeforeTheFirstPictureAreNoFault();
};

void TimelapseTest::fullTimelapseCutsSegmentsOfOneFrameInThirty()
{
    QTemporaryDir dir;
    Fixture f("full", dir.filePath("tmlpsLong"), 480, 360);
    std::atomic<int> cuts{0};
    // The first segment is cut after 30 s instead of at the end of the hour.
    f.producer.setSegmentTiming([&cuts]() -> quint64 { return cuts++ == 0 ? 30000 : 3600000; }, 200);
    f.start();
    emit f.producer.beginSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);

    const int sent = f.feed(60000, -1, 480, 360);
    QCOMPARE(f.log.started.size(), 2);
    QCOMPARE(f.log.finished.size(), 1);
    emit f.producer.endSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 2, 20000);

    int frames = 0;
    for (int i = 0; i < 2; ++i)
    {
        const QJsonObject& started = f.log.started.at(i);
        QCOMPARE(started.value("type").toString(), QString("full"));
        QCOMPARE(started.value("ctxProducerKey").toString(), QString("{tl}"));
        QCOMPARE(f.log.finished.at(i).value("archiveUuid"), started.value("archiveUuid"));
        QCOMPARE(f.log.finished.at(i).value("type").toString(), QString("full"));
        QCOMPARE(f.log.finished.at(i).value("fileRemoved").toBool(), false);
        QVERIFY(started.value("dtStart").toVariant().toLongLong() <=
                f.log.finished.at(i).value("dtEnd").toVariant().toLongLong());
        // Under the UTC day the segment was opened on (a run may cross midnight).
        const QString day = QFileInfo(fileOf(started)).dir().dirName();
        QVERIFY2(DayFolders::between(started.value("dtStart").toVariant().toLongLong() - 60000,
                                     QDateTime::currentMSecsSinceEpoch())
                     .contains(day),
                 qPrintable(fileOf(started)));
        QCOMPARE(
            fileOf(started),
            dir.filePath(QString("tmlpsLong/%1/%2.flv").arg(day, started.value("archiveUuid").toString())));
        QVERIFY2(QFileInfo(fileOf(started)).size() > 0, qPrintable(fileOf(started)));
        const QJsonArray segmentFrames = TestMedia::frames(fileOf(started), 0);
        QVERIFY2(segmentFrames.size() >= 25 && segmentFrames.size() <= 35,
                 qPrintable(QString::number(segmentFrames.size())));
        QCOMPARE(segmentFrames.at(0).toObject().value("key_frame").toInt(), 1);
        frames += segmentFrames.size();
    }
    QVERIFY2(std::abs(frames - sent / 30) <= 3, qPrintable(QString("%1 of %2").arg(frames).arg(sent)));
}

void TimelapseTest::segmentWithVideoIsKeptHoweverShort_data()
{
    QTest::addColumn<int>("feedMs");
    QTest::addColumn<bool>("kept");
    // A camera that drops often gives segments of a few seconds: each one
    // that holds video keeps its file and its row.
    QTest::newRow("3 s of frames") << 3000 << true;
    QTest::newRow("no frame") << 0 << false;
}

void TimelapseTest::segmentWithVideoIsKeptHoweverShort()
{
    QFETCH(int, feedMs);
    QFETCH(bool, kept);
    LogCapture lines;
    QTemporaryDir dir;
    Fixture f("full", dir.filePath("tmlpsLong"), 320, 240);
    f.start();
    emit f.producer.beginSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);
    f.feed(feedMs, 80, 320, 240);
    const QString path = fileOf(f.log.started.first());
    QVERIFY(QFile::exists(path));
    emit f.producer.endSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 1, 10000);
    // The announcement says whether the file (and so its row) goes.
    QCOMPARE(f.log.finished.first().value("fileRemoved").toBool(), !kept);
    QCOMPARE(QFile::exists(path), kept);
    QCOMPARE(lines.count(QString("Timelapse file removed: '%1' (no video in the segment)").arg(path)),
             kept ? 0 : 1);
    if (kept)
        QVERIFY(!TestMedia::frames(path, 0).isEmpty());
}

void TimelapseTest::eventModeFollowsTheEvents()
{
    LogCapture lines;
    QTemporaryDir dir;
    Fixture f("event", dir.filePath("tmlps"), 320, 240);
    f.start();
    emit f.producer.beginSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);

    // Four seconds of pictures, then an event starts whose buffered video
    // reaches 2 s back: the segment ends where its file's last picture was
    // taken (the file plays 30 times faster), not at the event's start.
    f.feed(4000, 90, 320, 240);
    const qint64 firstStart = f.log.started.at(0).value("dtStart").toVariant().toLongLong();
    const SpDto start =
        VexoCore::DTO::makeShared(VexoCore::DTO{{"dtStart", QDateTime::currentMSecsSinceEpoch() - 2000}});
    QMetaObject::invokeMethod(&f.producer, [&f, start]() { f.producer.onEventStarted(start); });
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 1, 10000);
    const QJsonArray pictures = TestMedia::frames(fileOf(f.log.started.at(0)), 0);
    QVERIFY(pictures.size() >= 3);
    const qint64 lastTakenMs = takenOverMs(pictures);
    const qint64 firstEnd = f.log.finished.at(0).value("dtEnd").toVariant().toLongLong();
    QVERIFY2(
        std::abs(firstEnd - firstStart - lastTakenMs) <= 100,
        qPrintable(QString("row %1 ms, last picture at %2 ms").arg(firstEnd - firstStart).arg(lastTakenMs)));
    QCOMPARE(f.log.finished.at(0).value("type").toString(), QString("event"));

    // A second end without an open segment tells nobody anything.
    QMetaObject::invokeMethod(&f.producer, [&f, start]() { f.producer.onEventStarted(start); });
    emit f.producer.endSignal();

    // The event ends: a new segment one millisecond after it.
    const SpDto end = VexoCore::DTO::makeShared(VexoCore::DTO{{"dtEnd", qint64(1700000050000)}});
    QMetaObject::invokeMethod(&f.producer, [&f, end]() { f.producer.onEventFinished(end); });
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 2, 10000);
    QCOMPARE(f.log.started.at(1).value("dtStart").toVariant().toLongLong(), qint64(1700000050001));
    QCOMPARE(f.log.finished.size(), 1);

    // A begin while a segment is open finishes it first.
    emit f.producer.beginSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 3, 10000);
    QCOMPARE(f.log.finished.size(), 2);
    QCOMPARE(f.log.finished.at(1).value("archiveUuid"), f.log.started.at(1).value("archiveUuid"));

    // An event whose buffered video reaches back before the segment began
    // (motion right after the last event, or after the camera came back):
    // the segment never ends before it started (here it holds no picture,
    // and its file goes with it).
    const qint64 thirdStart = f.log.started.at(2).value("dtStart").toVariant().toLongLong();
    const SpDto early = VexoCore::DTO::makeShared(VexoCore::DTO{{"dtStart", thirdStart - 20780}});
    QMetaObject::invokeMethod(&f.producer, [&f, early]() { f.producer.onEventStarted(early); });
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 3, 10000);
    const qint64 thirdEnd = f.log.finished.at(2).value("dtEnd").toVariant().toLongLong();
    QVERIFY2(thirdEnd >= thirdStart && thirdEnd <= QDateTime::currentMSecsSinceEpoch(),
             qPrintable(QString("segment %1 .. %2").arg(thirdStart).arg(thirdEnd)));
    QCOMPARE(f.log.finished.at(2).value("fileRemoved").toBool(), true);
    QMetaObject::invokeMethod(&f.producer, [&f, end]() { f.producer.onEventFinished(end); });
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 4, 10000);

    // Switched off: the open segment ends; events no longer open segments.
    emit f.producer.enabledChanged(false);
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 4, 10000);
    QMetaObject::invokeMethod(&f.producer, [&f, end]() { f.producer.onEventFinished(end); });
    QVERIFY(f.catchUp());
    QCOMPARE(f.log.started.size(), 4);
    QCOMPARE(lines.count("Timelapse thread isn't inited"), 0);
}

// 20 s of the camera's pictures reach the recorder at once (read in a burst
// after the server stalled) and the segment ends right after: its row spans
// the 20 s its file shows, although they end later than the moment the
// segment is closed.
void TimelapseTest::burstReadAtOnceKeepsItsSpan()
{
    QTemporaryDir dir;
    Fixture f("full", dir.filePath("tmlpsLong"), 320, 240);
    f.start();
    emit f.producer.beginSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);
    f.feedAtOnce(20 * 30 + 1, 70, 320, 240);
    QVERIFY(f.catchUp());
    emit f.producer.endSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 1, 10000);
    const qint64 start = f.log.started.first().value("dtStart").toVariant().toLongLong();
    const qint64 end = f.log.finished.first().value("dtEnd").toVariant().toLongLong();
    const QJsonArray pictures = TestMedia::frames(fileOf(f.log.started.first()), 0);
    QVERIFY2(pictures.size() >= 19, qPrintable(QString::number(pictures.size())));
    const qint64 shownMs = takenOverMs(pictures);
    QVERIFY2(shownMs >= 18000, qPrintable(QString::number(shownMs)));
    QVERIFY2(std::abs(end - start - shownMs) <= 100,
             qPrintable(QString("row %1 ms, its file shows %2 ms").arg(end - start).arg(shownMs)));
}

// A segment begins, and its first pictures reach it 1.5 s after they were
// taken (what the camera buffered before it was read, after a start): the
// row starts when its first picture was taken, and spans what its file shows.
void TimelapseTest::segmentStartsWhenItsFirstPictureWasTaken()
{
    QTemporaryDir dir;
    Fixture f("full", dir.filePath("tmlpsLong"), 320, 240);
    f.start();
    emit f.producer.beginSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);
    const qint64 takenMs = QDateTime::currentMSecsSinceEpoch() - 1500;
    f.feedOnTheTimeLine(MediaClock::nowUs() - 1500000, 3 * 30 + 1, 60, 320, 240);
    QVERIFY(f.catchUp());
    emit f.producer.endSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 1, 10000);
    const qint64 start = finishedStartMs(f.log);
    const qint64 end = f.log.finished.first().value("dtEnd").toVariant().toLongLong();
    QVERIFY2(std::abs(start - takenMs) <= 40,
             qPrintable(QString("row starts %1 ms after its first picture was taken").arg(start - takenMs)));
    const QJsonArray pictures = TestMedia::frames(fileOf(f.log.started.first()), 0);
    QVERIFY(pictures.size() >= 3);
    const qint64 shownMs = takenOverMs(pictures);
    QVERIFY2(std::abs(end - start - shownMs) <= 100,
             qPrintable(QString("row %1 ms, its file shows %2 ms").arg(end - start).arg(shownMs)));
}

// An event timelapse segment begins at an event's end, and its first
// pictures were taken some time before or after that end (the decoder hands
// them on late, or the camera sent them late): its row starts when its first
// picture was taken, but never before the event's end (the event's row holds
// those pictures), and it spans what its file shows.
void TimelapseTest::segmentAfterAnEventStartsNoEarlierThanItsEnd_data()
{
    QTest::addColumn<int>("takenBeforeEndMs");
    QTest::newRow("taken 1.5 s before the event's end") << 1500;
    QTest::newRow("taken 1 ms before it") << 1;
    QTest::newRow("taken 1.5 s after it") << -1500;
}
void TimelapseTest::segmentAfterAnEventStartsNoEarlierThanItsEnd()
{
    QFETCH(int, takenBeforeEndMs);
    QTemporaryDir dir;
    Fixture f("event", dir.filePath("tmlps"), 320, 240);
    f.start();
    // Pictures taken now on the pipeline's time line; the event ended
    // takenBeforeEndMs after them.
    const qint64 takenMs = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t takenUs = MediaClock::nowUs();
    const qint64 eventEnd = takenMs + takenBeforeEndMs;
    const SpDto end = VexoCore::DTO::makeShared(VexoCore::DTO{{"dtEnd", eventEnd}});
    QMetaObject::invokeMethod(&f.producer, [&f, end]() { f.producer.onEventFinished(end); });
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);
    QCOMPARE(f.log.started.first().value("dtStart").toVariant().toLongLong(), eventEnd + 1);
    f.feedOnTheTimeLine(takenUs, 3 * 30 + 1, 60, 320, 240);
    QVERIFY(f.catchUp());
    const SpDto next =
        VexoCore::DTO::makeShared(VexoCore::DTO{{"dtStart", QDateTime::currentMSecsSinceEpoch() + 60000}});
    QMetaObject::invokeMethod(&f.producer, [&f, next]() { f.producer.onEventStarted(next); });
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 1, 10000);
    const qint64 start = finishedStartMs(f.log);
    const qint64 rowEnd = f.log.finished.first().value("dtEnd").toVariant().toLongLong();
    const qint64 expected = std::max(eventEnd + 1, takenMs);
    QVERIFY2(start >= eventEnd + 1,
             qPrintable(QString("the row starts %1 ms before the event's end").arg(eventEnd - start)));
    QVERIFY2(std::abs(start - expected) <= 40,
             qPrintable(QString("the row starts %1 ms after %2").arg(start - expected).arg(expected)));
    const QJsonArray pictures = TestMedia::frames(fileOf(f.log.started.first()), 0);
    QVERIFY(pictures.size() >= 3);
    const qint64 shownMs = takenOverMs(pictures);
    QVERIFY2(std::abs(rowEnd - start - shownMs) <= 100,
             qPrintable(QString("row %1 ms, its file shows %2 ms").arg(rowEnd - start).arg(shownMs)));
}

void TimelapseTest::shutdownFinishesTheOpenSegmentForGood_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("duringEvent");
    QTest::newRow("full, segment open") << "full" << false;
    QTest::newRow("event, segment open") << "event" << false;
    // The event recorder's end may reach the timelapse after its shutdown:
    // that end must not open a segment nobody would finish.
    QTest::newRow("event, during an event") << "event" << true;
}

void TimelapseTest::shutdownFinishesTheOpenSegmentForGood()
{
    QFETCH(QString, mode);
    QFETCH(bool, duringEvent);
    QTemporaryDir dir;
    Fixture f(mode, dir.filePath("tmlps"), 320, 240);
    f.start();
    emit f.producer.beginSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);
    f.feed(1000, 80, 320, 240);
    const SpDto eventStart = VexoCore::DTO::makeShared(VexoCore::DTO{{"dtStart", qint64(1700000000000)}});
    if (duringEvent)
    {
        QMetaObject::invokeMethod(&f.producer, [&f, eventStart]() { f.producer.onEventStarted(eventStart); });
        QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 1, 10000);
    }

    emit f.producer.shutdownSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 1, 10000);
    QCOMPARE(f.log.finished.first().value("archiveUuid"), f.log.started.first().value("archiveUuid"));
    QCOMPARE(f.log.finished.first().value("type").toString(), mode);

    // Nothing opens a segment afterwards: an event's end, a begin, the
    // switch going off and on again.
    const SpDto eventEnd = VexoCore::DTO::makeShared(VexoCore::DTO{{"dtEnd", qint64(1700000050000)}});
    QMetaObject::invokeMethod(&f.producer, [&f, eventEnd]() { f.producer.onEventFinished(eventEnd); });
    emit f.producer.beginSignal();
    emit f.producer.enabledChanged(false);
    emit f.producer.enabledChanged(true);
    emit f.producer.shutdownSignal();
    f.feed(500, 80, 320, 240);
    QVERIFY(f.catchUp());
    QCOMPARE(f.log.started.size(), 1);
    QCOMPARE(f.log.finished.size(), 1);
}

void TimelapseTest::fullDiskEndsTheSegmentOnce()
{
    LogCapture lines;
    QTemporaryDir dir;
    Fixture f("full", dir.filePath("tmlpsLong"), 480, 360);
    // No hour boundary falls inside the test, whatever the time of day.
    f.producer.setSegmentTiming([]() -> quint64 { return 3600000; }, 200);
    f.start();
    FileSizeLimit limit(96 * 1024);
    QVERIFY(limit.ok());
    emit f.producer.beginSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);

    // Noise pictures make large packets: the file soon takes no more.
    for (int i = 0; i < 30 && f.log.finished.isEmpty(); ++i)
        f.feed(1000, -1, 480, 360);
    QCOMPARE(f.log.finished.size(), 1);
    QCOMPARE(f.log.finished.first().value("archiveUuid"), f.log.started.first().value("archiveUuid"));
    // Frames after the failure are not written, queued or complained about.
    f.feed(3000, -1, 480, 360);
    QCOMPARE(lines.count("Writing the timelapse file failed"), 1);
    QCOMPARE(lines.count("exception"), 0);
    QCOMPARE(f.log.started.size(), 1);
    // The failed segment's end says what its file holds, and the file says
    // its length (its trailer could not be written): 30 times faster. A file
    // that no video reached goes, and the end says so.
    {
        const QString first = fileOf(f.log.started.first());
        const bool removed = f.log.finished.first().value("fileRemoved").toBool();
        QCOMPARE(QFile::exists(first), !removed);
        if (!removed)
        {
            const double seconds =
                TestMedia::probe(first).value("format").toObject().value("duration").toString().toDouble();
            const qint64 spanMs = f.log.finished.first().value("dtEnd").toVariant().toLongLong() -
                                  f.log.started.first().value("dtStart").toVariant().toLongLong();
            QVERIFY2(std::abs(seconds - spanMs / 1000.0 / TimelapseProducer::FrameStep) <= 1.0,
                     qPrintable(QString("file %1 s, segment %2 ms").arg(seconds).arg(spanMs)));
        }
        else
            QCOMPARE(lines.count(QString("Timelapse file removed: '%1'").arg(first)), 1);
    }

    // Space again: nobody asks for it, the next segment begins within the
    // retry pause (not at the next hour), and holds only its own encoder's
    // packets, beginning with a key frame.
    limit.lift();
    QElapsedTimer waited;
    waited.start();
    while (f.log.started.size() < 2 && waited.elapsed() < TimelapseProducer::RetryAfterFailureMs + 30000)
        f.feed(500, -1, 480, 360);
    QCOMPARE(f.log.started.size(), 2);
    f.feed(3000, -1, 480, 360);
    // Read while open (each packet is flushed).
    const QString second = fileOf(f.log.started.at(1));
    QVERIFY(f.catchUp());
    const QJsonArray frames = TestMedia::frames(second, 0);
    QVERIFY2(frames.size() >= 2 && frames.size() <= 4, qPrintable(QString::number(frames.size())));
    QCOMPARE(frames.at(0).toObject().value("key_frame").toInt(), 1);
    emit f.producer.endSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.finished.size(), 2, 10000);
    QCOMPARE(lines.count("Writing the timelapse file failed"), 1);
}

// The storage settings switch a camera's continuous timelapse right after
// starting its thread: a switch that comes before the thread runs its event
// loop takes effect once it does (it used to be lost, and the camera recorded
// against the stored setting).
void TimelapseTest::fullDiskLeavesNoTornPacket()
{
    // Small noise pictures: a few whole packets reach the file before the
    // disk refuses one half-way.
    QTemporaryDir dir;
    Fixture f("full", dir.filePath("tmlpsLong"), 160, 120);
    f.producer.setSegmentTiming([]() -> quint64 { return 3600000; }, 200);
    f.start();
    FileSizeLimit limit(128 * 1024);
    QVERIFY(limit.ok());
    emit f.producer.beginSignal();
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);
    for (int i = 0; i < 60 && f.log.finished.isEmpty(); ++i)
        f.feed(1000, -1, 160, 120);
    QCOMPARE(f.log.finished.size(), 1);
    limit.lift();
    const QString file = fileOf(f.log.started.first());
    QCOMPARE(f.log.finished.first().value("fileRemoved").toBool(), false);
    // It ends with its last whole packet: the one the disk cut is gone.
    QCOMPARE(flvBytesAfterLastTag(file), qint64(0));
    QVERIFY(TestMedia::frames(file, 0).size() >= 2);
    const double seconds =
        TestMedia::probe(file).value("format").toObject().value("duration").toString().toDouble();
    const qint64 spanMs = f.log.finished.first().value("dtEnd").toVariant().toLongLong() -
                          f.log.started.first().value("dtStart").toVariant().toLongLong();
    QVERIFY2(std::abs(seconds - spanMs / 1000.0 / TimelapseProducer::FrameStep) <= 1.0,
             qPrintable(QString("file %1 s, segment %2 ms").arg(seconds).arg(spanMs)));
}

void TimelapseTest::switchSentBeforeTheThreadRunsIsKept()
{
    QTemporaryDir dir;
    Fixture f("full", dir.filePath("tmlps"), 320, 240);
    QVERIFY(f.producer.isEnabled());
    emit f.producer.enabledChanged(false);
    f.start();
    QVERIFY(f.catchUp());
    bool enabled = true;
    QMetaObject::invokeMethod(
        &f.producer, [&] { enabled = f.producer.isEnabled(); }, Qt::BlockingQueuedConnection);
    QVERIFY(!enabled);
    QCOMPARE(f.log.started.size(), 0);
}

void TimelapseTest::switchesBeforeTheFirstPictureAreNoFault()
{
    // The stored switches reach the recorder while its camera is still
    // connecting: off and on again, and a begin, before the picture's
    // parameters. Nothing is recorded yet and nothing is an error; the
    // segment begins with the parameters (the pipeline begins on ready).
    LogCapture lines;
    QTemporaryDir dir;
    Fixture f("full", dir.filePath("tmlpsLong"), 320, 240);
    QVERIFY(startStage(f.producer));
    QObject::connect(&f.producer, &TimelapseProducer::timelapseStarted, &f.context,
                     [&f](SpDto dto) { f.log.started << *dto; });
    QObject::connect(
        &f.producer, &TimelapseProducer::ready, &f.producer, [&f] { emit f.producer.beginSignal(); },
        Qt::DirectConnection);
    emit f.producer.enabledChanged(false);
    emit f.producer.enabledChanged(true);
    emit f.producer.beginSignal();
    emit f.producer.endSignal();
    QVERIFY(f.catchUp());
    QCOMPARE(f.log.started.size(), 0);
    QCOMPARE(lines.count("Timelapse thread isn't inited"), 0);
    QCOMPARE(lines.count("exception"), 0);

    const SpParamsList list = f.params;
    QMetaObject::invokeMethod(&f.producer, [&f, list]() { f.producer.onReaderStartedSlot(list); });
    QTRY_COMPARE_WITH_TIMEOUT(f.log.started.size(), 1, 10000);
    QCOMPARE(lines.count("exception"), 0);
}

QTEST_GUILESS_MAIN(TimelapseTest)
#include "tst_timelapse.moc"
