// The recording handler behind a real camera pipeline: a generated clip of a
// moving square as the camera with motion detection on. The event recording's
// row ends final with the duration of the file it names (ffprobe), the
// timelapse segments' rows follow their files, and the orderly stop records
// the end of an event that is still running.
#include "ServerHarness.h"
#include "TestMedia.h"

#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ContextProducerSignalHandler.h"
#include "vexoDMS/ServerStop.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/DeviceModel.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSemaphore>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>

using Corvane::ContextProducerSignalHandler;
using VexoStreamer::ContextProducer;
using VexoStreamer::ContextProducerManager;

namespace
{
constexpr int AdminId = 2;

// Seconds of video in a file: from the first video frame's time to the
// last one's end.
double videoSeconds(const QString& path)
{
    const QJsonArray frames = PipelineTest::TestMedia::frames(path, 0);
    if (frames.size() < 2)
        return -1;
    const double first = frames.first().toObject().value("pts_time").toString().toDouble();
    const double last = frames.last().toObject().value("pts_time").toString().toDouble();
    return (last - first) * frames.size() / (frames.size() - 1);
}

struct ArchiveRow
{
    int type = 0;
    bool final = false;
    qint64 duration = 0;
    QString filePath;
};
} // namespace

class TestRecordingPipeline : public QObject
{
    Q_OBJECT
    QTemporaryDir media;
    QString clip;
    std::unique_ptr<ServerHarness> harness;
    std::shared_ptr<ContextProducer> pipeline;

    ContextProducerSignalHandler* handler()
    {
        return SpSingleton<ContextProducerSignalHandler>::handle().data();
    }
    ContextProducerManager* manager() { return SpSingleton<ContextProducerManager>::handle().data(); }

    void settle()
    {
        QMetaObject::invokeMethod(
            handler(), []() {}, Qt::BlockingQueuedConnection);
    }

    // A pipeline of the clip with motion detection, and its camera's row
    // with the pipeline's key: the handler waits until the row is in, so
    // nothing the pipeline reports finds no camera.
    void startCamera(bool detectObjects = false)
    {
        auto entered = std::make_shared<QSemaphore>();
        auto rowIn = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            handler(),
            [entered, rowIn]()
            {
                entered->release();
                rowIn->acquire();
            },
            Qt::QueuedConnection);
        entered->acquire(); // the handler waits from here on
        pipeline = manager()->createContextProducer(
            QJsonObject{{"source", clip},
                        {"deviceTypeCode", VexoStreamer::ReaderStreamProducer::VideoFile},
                        {"producersForRun", QJsonArray{"isDetectMotion"}}});
        VexoCore::SharedPointerEx<VexoModel::ModelBase> device(new VexoModelDesktopMedia::DeviceModel);
        device->populateDefault();
        device->setValue("deviceName", "square");
        device->setValue("rstIdDeviceType", 2);
        device->setValue("rstIdOwner", AdminId);
        device->setValue("ctxProducerKey", QString::fromStdString(pipeline->key()));
        device->setValue("enabled", true);
        device->setValue("isDetectMotion", true);
        device->setValue("isDetectObjects", detectObjects);
        VexoModel::DAO(device, harness->db()).insert();
        rowIn->release();
    }

    QMap<QString, ArchiveRow> rows(VexoCore::DBSimple* db)
    {
        QSqlQuery q = db->execSelect(
            "SELECT archiveUuid, type, final, duration, filePath FROM archive WHERE id > 1", {});
        QMap<QString, ArchiveRow> result;
        while (q.next())
            result.insert(q.value(0).toString(), ArchiveRow{q.value(1).toInt(), q.value(2).toBool(),
                                                            q.value(3).toLongLong(), q.value(4).toString()});
        return result;
    }

    // Waits until the pipeline has handed that many more seconds of the
    // clip's video (25 frames a second) on to the event that records it.
    void recordSeconds(int seconds)
    {
        auto frames = std::make_shared<std::atomic<int>>(0);
        const QMetaObject::Connection counting = connect(
            pipeline.get(), &ContextProducer::videoPacketReadySignal, pipeline.get(),
            [frames](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++*frames; }, Qt::DirectConnection);
        QTRY_VERIFY_WITH_TIMEOUT(*frames >= seconds * 25, 60000);
        disconnect(counting);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        clip = media.filePath("square.mp4");
        QString error;
        QVERIFY2(PipelineTest::TestMedia::movingSquareClip(clip, 640, 360, 25, 30, &error),
                 qPrintable(error));
    }

    void init()
    {
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why), qPrintable(why));
        settle();
    }

    void cleanup()
    {
        if (pipeline)
        {
            const QString key = QString::fromStdString(pipeline->key());
            pipeline.reset();
            emit manager()->shutdownByProducerKeySignal(key);
            QTRY_VERIFY_WITH_TIMEOUT(!manager()->contains(key), 15000);
            QMetaObject::invokeMethod(
                manager(), []() {}, Qt::BlockingQueuedConnection);
        }
        harness.reset();
    }

    void eventAndSegmentRowsFollowTheirFiles()
    {
        QSignalSpy eventStarted(manager(), &ContextProducerManager::eventStartedSignal);
        QSignalSpy eventFinished(manager(), &ContextProducerManager::eventFinishedSignal);
        QSignalSpy segmentStarted(manager(), &ContextProducerManager::timelapseStarted);
        QSignalSpy segmentFinished(manager(), &ContextProducerManager::timelapseFinished);
        startCamera();
        QTRY_COMPARE_WITH_TIMEOUT(eventStarted.count(), 1, 30000);
        const SpDto start = eventStarted.first().first().value<SpDto>();
        const QString uuid = start->value("archiveUuid").toString();
        settle();
        QCOMPARE(rows(harness->db()).value(uuid).final, false);

        recordSeconds(4);
        emit pipeline->eventProducer()->shutdownSignal();
        QTRY_COMPARE_WITH_TIMEOUT(eventFinished.count(), 1, 30000);
        // Segment ends reported so far: the handler has them once settled.
        const QList<QList<QVariant>> segmentEnds = segmentFinished;
        settle();

        const QMap<QString, ArchiveRow> all = rows(harness->db());
        const ArchiveRow event = all.value(uuid);
        QCOMPARE(event.type, 2);
        QVERIFY(event.final);
        QCOMPARE(event.filePath, start->value("filePath").toString());
        const double seconds = videoSeconds(event.filePath);
        qInfo("event row %lld ms, file %.3f s", static_cast<long long>(event.duration), seconds);
        QVERIFY2(std::abs(event.duration / 1000.0 - seconds) <= 1.0,
                 qPrintable(QString("row %1 ms, file %2 s").arg(event.duration).arg(seconds)));

        // The segment before the event ended when the event began: its file
        // is kept with a final row of its length, or, without video, removed
        // with its row. (At the turn of an hour the all-the-time timelapse
        // ends its hourly segment too: the same holds for it.) The server's
        // own example cameras record whenever something serves their
        // addresses: only this camera's segments are judged.
        QSet<QString> ours;
        for (const QList<QVariant>& arguments : segmentStarted)
        {
            const SpDto begun = arguments.first().value<SpDto>();
            if (begun->value("ctxProducerKey").toString() == QString::fromStdString(pipeline->key()))
                ours.insert(begun->value("archiveUuid").toString());
        }
        int judged = 0;
        for (const QList<QVariant>& arguments : segmentEnds)
        {
            const SpDto end = arguments.first().value<SpDto>();
            const QString segmentUuid = end->value("archiveUuid").toString();
            if (!ours.contains(segmentUuid))
                continue;
            ++judged;
            if (end->value("fileRemoved").toBool())
            {
                QVERIFY(!all.contains(segmentUuid));
                continue;
            }
            const ArchiveRow segment = all.value(segmentUuid);
            QCOMPARE(segment.type, end->value("type").toString() == "full" ? 3 : 1);
            QVERIFY(segment.final);
            QVERIFY(QFile::exists(segment.filePath));
            // A timelapse file plays one kept frame in 30 at the camera's
            // rate: 30 times faster than it was recorded, to within two
            // kept frames. A short segment is kept with a single frame.
            const double played = videoSeconds(segment.filePath);
            if (played < 0)
            {
                QVERIFY(!PipelineTest::TestMedia::frames(segment.filePath, 0).isEmpty());
                QVERIFY2(segment.duration / 1000.0 <= 2 * 30 / 25.0,
                         qPrintable(QString::number(segment.duration)));
                continue;
            }
            const double recorded = played * 30;
            QStringList times;
            for (const QJsonValue& frame : PipelineTest::TestMedia::frames(segment.filePath, 0))
                times << frame.toObject().value("pts_time").toString();
            const QString told =
                QString("row %1 ms, file %2 s (its pictures at %3; the end told %4)")
                    .arg(segment.duration)
                    .arg(recorded)
                    .arg(times.join(" "), QJsonDocument(*end).toJson(QJsonDocument::Compact));
            QVERIFY2(std::abs(segment.duration / 1000.0 - recorded) <= 2 * 30 / 25.0, qPrintable(told));
        }
        QVERIFY(judged >= 1);
    }

    // Objects seen after the event's last 5 s report, just before it ends,
    // reach its row: the row's "detected" text names them and a person asks
    // for the uploads. The sightings and the end run in one call of the
    // recorder's thread, so no periodic report comes between them.
    void lastDetectionsReachTheRow()
    {
        QSignalSpy eventStarted(manager(), &ContextProducerManager::eventStartedSignal);
        QSignalSpy eventFinished(manager(), &ContextProducerManager::eventFinishedSignal);
        QSignalSpy uploads(handler(), &ContextProducerSignalHandler::youtubeUploadRequested);
        startCamera(true);
        QTRY_COMPARE_WITH_TIMEOUT(eventStarted.count(), 1, 30000);
        const QString uuid = eventStarted.first().first().value<SpDto>()->value("archiveUuid").toString();
        recordSeconds(1);
        VexoStreamer::EventProducer* event = pipeline->eventProducer().data();
        QMetaObject::invokeMethod(
            event,
            [event]()
            {
                const QJsonArray seen{QJsonObject{{"objectName", "person"}, {"percent", 0.9}},
                                      QJsonObject{{"objectName", "car"}, {"percent", 0.8}}};
                for (int i = 0; i < 3; ++i)
                    event->onObjectDetectedSlot(VexoCore::DTO::makeShared(VexoCore::DTO{{"objects", seen}}));
                emit event->shutdownSignal();
            },
            Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(eventFinished.count(), 1, 30000);
        settle();

        QSqlQuery q = harness->db()->execSelect(
            "SELECT id, final, detected FROM archive WHERE archiveUuid = :uuid", {{":uuid", uuid}});
        QVERIFY(q.next());
        const qlonglong id = q.value(0).toLongLong();
        QVERIFY(q.value(1).toBool());
        QCOMPARE(q.value(2).toString(), QString("car, person"));
        QCOMPARE(uploads.count(), 1);
        QCOMPARE(uploads.first().first().value<SpDto>()->value("archiveId").toVariant().toLongLong(), id);
    }

    // The orderly stop ends the pipelines first; the handler records the
    // end of the event that was running before it stops itself.
    void stopRecordsTheEndOfARunningEvent()
    {
        QSignalSpy eventStarted(manager(), &ContextProducerManager::eventStartedSignal);
        startCamera();
        QTRY_COMPARE_WITH_TIMEOUT(eventStarted.count(), 1, 30000);
        const QString uuid = eventStarted.first().first().value<SpDto>()->value("archiveUuid").toString();
        recordSeconds(2);
        pipeline.reset();
        const bool stopped = Corvane::ServerStop::runSteps();
        if (!stopped)
            for (const QString& line : harness->log().lines())
                if (!line.contains("Table") && !line.contains("Pointer has been"))
                    qInfo("LOG %s", qPrintable(line.left(300)));
        QVERIFY(stopped);

        auto db = VexoCore::DBSimple::initSpDB("check", Corvane::Bootstrap::dbFolder(), false);
        QVERIFY(!db.isNull());
        const ArchiveRow event = rows(db.data()).value(uuid);
        if (!event.final)
            for (const QString& line : harness->log().lines())
                if (!line.contains("Table") && !line.contains("Pointer has been"))
                    qInfo("LOG %s", qPrintable(line.left(300)));
        QVERIFY(event.final);
        QVERIFY2(std::abs(event.duration / 1000.0 - videoSeconds(event.filePath)) <= 1.0,
                 qPrintable(QString("row %1 ms").arg(event.duration)));
        db.reset();
    }

    // The handler may still be busy when the stop begins: the ends the
    // pipelines report while they stop queue behind that work, and the
    // handler's own step writes them before it ends. A slow call holds the
    // handler until its step has begun.
    void stopWritesTheEndsQueuedBehindASlowCall()
    {
        QSignalSpy eventStarted(manager(), &ContextProducerManager::eventStartedSignal);
        startCamera();
        QTRY_COMPARE_WITH_TIMEOUT(eventStarted.count(), 1, 30000);
        const QString uuid = eventStarted.first().first().value<SpDto>()->value("archiveUuid").toString();
        settle();
        QCOMPARE(rows(harness->db()).value(uuid).final, false);

        auto entered = std::make_shared<QSemaphore>();
        LogCapture* log = &harness->log();
        QMetaObject::invokeMethod(
            handler(),
            [entered, log]()
            {
                entered->release();
                QElapsedTimer waited;
                waited.start();
                while (!log->contains("Stopping recording handler") && waited.elapsed() < 30000)
                    QThread::msleep(20);
                // The step has been told to end the handler by now.
                QThread::msleep(300);
            },
            Qt::QueuedConnection);
        entered->acquire();
        pipeline.reset();
        QVERIFY(Corvane::ServerStop::runSteps());

        auto db = VexoCore::DBSimple::initSpDB("check", Corvane::Bootstrap::dbFolder(), false);
        QVERIFY(!db.isNull());
        const ArchiveRow event = rows(db.data()).value(uuid);
        QVERIFY(event.final);
        QVERIFY2(std::abs(event.duration / 1000.0 - videoSeconds(event.filePath)) <= 1.0,
                 qPrintable(QString("row %1 ms").arg(event.duration)));
        db.reset();
    }
};

QTEST_GUILESS_MAIN(TestRecordingPipeline)
#include "tst_recordingPipeline.moc"
