// The event recording stage with short timers: the event rule, the detection
// reports and the pairing of start and finish reports.
#include "LogCapture.h"
#include "OutputParams.h"
#include "Stages.h"
#include "TestMedia.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/producers/EncoderStreamProducer.h"
#include "vexoRestreamer/producers/EventProducer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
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

void motion(EventProducer& event)
{
    QMetaObject::invokeMethod(&event, [&event]() { event.onMotionDetectedSlot(); });
}

void objects(EventProducer& event, const QJsonArray& elements)
{
    const SpDto dto = VexoCore::DTO::makeShared(VexoCore::DTO{{"objects", elements}});
    QMetaObject::invokeMethod(&event, [&event, dto]() { event.onObjectDetectedSlot(dto); });
}
} // namespace

class EventProducerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerPipelineMetaTypes(); }
    void eventRuleAndDetectionReports();
    void finishOnlyFollowsAnAnnouncedStart();
};

void EventProducerTest::eventRuleAndDetectionReports()
{
    QTemporaryDir dir;
    EventProducer event("{rule}", dir.path());
    event.setTimings({1500, 6000, 500, 300});
    EventLog log;
    QObject context; // goes first: no queued report reaches a gone log
    watchEvents(event, &context, log);
    QVERIFY(startStage(event));
    const SpParamsList params = h264Output(320, 240);
    QMetaObject::invokeMethod(&event, [&event, params]() { event.onReaderStartedSlot(params); });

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
    QTest::qWait(1200);
    motion(event); // keeps the event 500 ms longer than this signal
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 10000);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 1500 && elapsed < 5000, qPrintable(QString::number(elapsed)));

    QVERIFY(!log.reports.isEmpty());
    const QJsonObject last = log.reports.last();
    QCOMPARE(last.value("ctxProducerKey").toString(), QString("{rule}"));
    QCOMPARE(last.value("objects").toObject(), (QJsonObject{{"Alice", 1}, {"AB123", 1}}));
    QCOMPARE(log.finished.first().value("archiveUuid"), log.started.first().value("archiveUuid"));
}

void EventProducerTest::finishOnlyFollowsAnAnnouncedStart()
{
    QTemporaryDir dir;
    EventProducer event("{pairs}", dir.path());
    event.setTimings({500, 2000, 200, 300});
    EventLog log;
    QObject context; // goes first: no queued report reaches a gone log
    watchEvents(event, &context, log);
    QVERIFY(startStage(event));

    motion(event); // no output parameters yet: no file, no start
    QTest::qWait(1200);
    emit event.shutdownSignal(); // idle shutdown
    QTest::qWait(300);
    QCOMPARE(log.started.size(), 0);
    QCOMPARE(log.finished.size(), 0);

    const SpParamsList params = h264Output(320, 240);
    QMetaObject::invokeMethod(&event, [&event, params]() { event.onReaderStartedSlot(params); });
    motion(event);
    QTRY_COMPARE_WITH_TIMEOUT(log.started.size(), 1, 10000);
    emit event.shutdownSignal(); // shutdown during an event finishes it
    QTRY_COMPARE_WITH_TIMEOUT(log.finished.size(), 1, 10000);
    QCOMPARE(log.finished.first().value("archiveUuid"), log.started.first().value("archiveUuid"));
    QTest::qWait(800);
    QCOMPARE(log.finished.size(), 1);
    QVERIFY(event.isRunning());
}

QTEST_GUILESS_MAIN(EventProducerTest)
#include "tst_eventProducer.moc"
