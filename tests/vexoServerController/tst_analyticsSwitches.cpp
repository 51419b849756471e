// The analytics switches of a camera through the real server over loopback,
// one table row per switch ("isDetectObjects", "isDetectFace",
// "isRecognizeFace", "isDetectCarNumber", "isRecognizeCarNumber"): with the
// stages it needs on, an update that switches it on starts its stage; a
// second camera of the same source (another user's, on the same pipeline)
// that asks for it keeps the stage on when the first one switches it off,
// and it stops once neither asks; switching motion off, at the head of the
// chain, stops the stage with the ones before it. The stages read small
// models the test makes (an SSD network, the face descriptor network, the
// plate graph) and the packaged landmark model and plate cascade. With one
// model file missing from the folder a pipeline is made with, switching its
// stage on (by an update, or by a create) is answered with the reason under
// "analyticsRefused" and stores the switch off, as is switching on a camera
// that holds it; the other switches still start their stages.
#include "PlateModelFiles.h"
#include "RtspTestServer.h"
#include "ServerHarness.h"
#include "TinyModels.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"
#include "vexoRestreamer/producers/LicplateDetectorProducer.h"
#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"

#include <QDir>
#include <QDirIterator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;
using VexoStreamer::AnalyticsProducerBase;
using VexoStreamer::ContextProducer;
using VexoStreamer::ContextProducerManager;

namespace
{
constexpr int RtspCamera = 2;

// The stages of the chain, in its order, by the switch that runs each.
const QStringList Chain{"isDetectMotion", "isDetectObjects", "isDetectFace", "isRecognizeFace"};
const QStringList PlateChain{"isDetectMotion", "isDetectObjects", "isDetectCarNumber",
                             "isRecognizeCarNumber"};

QStringList needs(const QString& flag)
{
    const QStringList& chain = Chain.contains(flag) ? Chain : PlateChain;
    return chain.mid(0, chain.indexOf(flag));
}
} // namespace

class TestAnalyticsSwitches : public QObject
{
    Q_OBJECT
    QTemporaryDir models;
    // Model folders that each lack one file of `models`.
    QTemporaryDir lacking;
    QString oldDir;
    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<WireTestClient> user1;
    std::unique_ptr<WireTestClient> user2;
    RtspTestServer rtsp;

    ContextProducerManager* manager() { return SpSingleton<ContextProducerManager>::handle().data(); }
    QVariant scalar(const QString& sql, const QMap<QString, QVariant>& params = {})
    {
        QSqlQuery q = harness->db()->execSelect(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }
    QString keyOf(qint64 id)
    {
        return scalar("SELECT ctxProducerKey FROM device WHERE id = :id", {{":id", id}}).toString();
    }
    std::shared_ptr<ContextProducer> pipelineOf(qint64 id)
    {
        return manager()->producerByKey(keyOf(id).toStdString());
    }

    qint64 create(WireTestClient& client, const QStringList& flags)
    {
        QJsonObject values{
            {"deviceName", "porch"},
            {"rstIdDeviceType",
             scalar("SELECT id FROM deviceType WHERE code = :c", {{":c", RtspCamera}}).toInt()},
            {"source", rtsp.url()},
            {"enabled", true}};
        for (const QString& flag : flags)
            values.insert(flag, true);
        const DTO answer = client.ask("device_trCreate", DTO{{"values", values}});
        return answer.value("entry").toObject().value("id").toVariant().toLongLong();
    }
    bool update(WireTestClient& client, qint64 id, const QString& flag, bool on)
    {
        return client.ask("device_trUpdate", DTO{{"values", QJsonObject{{"id", id}, {flag, on}}}})
            .value("RES")
            .toBool();
    }
    bool remove(WireTestClient& client, qint64 id)
    {
        return client.ask("device_trRemove", DTO{{"values", QJsonObject{{"id", id}}}}).value("RES").toBool();
    }

    // A program folder whose model folder holds every model of the suite's
    // but `missing` (a path under the model folder); the files are links to
    // the suite's own.
    QString programFolderWithout(const QString& missing)
    {
        const QString root = lacking.filePath(QString(missing).replace('/', '_'));
        const QDir full(models.filePath("lib/3rdparty/detectors"));
        QDirIterator files(full.path(), QDir::Files | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext())
        {
            const QString file = files.next();
            const QString relative = full.relativeFilePath(file);
            if (relative == missing)
                continue;
            const QString copy = root + "/lib/3rdparty/detectors/" + relative;
            if (!QDir().mkpath(QFileInfo(copy).path()) ||
                !QFile::link(QFileInfo(file).canonicalFilePath(), copy))
                return QString();
        }
        return QDir().mkpath(root + "/bin") ? root + "/bin" : QString();
    }
    DTO askCreate(WireTestClient& client, const QStringList& flags)
    {
        QJsonObject values{
            {"deviceName", "porch"},
            {"rstIdDeviceType",
             scalar("SELECT id FROM deviceType WHERE code = :c", {{":c", RtspCamera}}).toInt()},
            {"source", rtsp.url()},
            {"enabled", true}};
        for (const QString& flag : flags)
            values.insert(flag, true);
        return client.ask("device_trCreate", DTO{{"values", values}});
    }
    bool storedFlag(qint64 id, const QString& flag)
    {
        return scalar(QString("SELECT %1 FROM device WHERE id = :id").arg(flag), {{":id", id}}).toBool();
    }

    // The stage a switch runs.
    static QSharedPointer<AnalyticsProducerBase> stageOf(ContextProducer& pipeline, const QString& flag)
    {
        if (flag == "isDetectMotion")
            return pipeline.motionDetectionProducer();
        if (flag == "isDetectObjects")
            return pipeline.objectsDetectorProducer();
        if (flag == "isDetectFace")
            return pipeline.faceDetectorProducer();
        if (flag == "isRecognizeFace")
            return pipeline.faceRecognizerProducer();
        if (flag == "isDetectCarNumber")
            return pipeline.licplateDetectorProducer();
        return pipeline.licplateRecognizerProducer();
    }
    // Whether the stage detects, once it has handled what was queued to it.
    static bool detects(const std::shared_ptr<ContextProducer>& pipeline, const QString& flag)
    {
        if (!pipeline)
            return false;
        const auto stage = stageOf(*pipeline, flag);
        if (stage.isNull())
            return false;
        if (stage->isRunning())
            QMetaObject::invokeMethod(
                stage.data(), [] {}, Qt::BlockingQueuedConnection);
        return stage->isDetecting();
    }
    // The switches whose stages detect, in chain order.
    static QStringList detecting(const std::shared_ptr<ContextProducer>& pipeline, const QStringList& chain)
    {
        QStringList on;
        for (const QString& flag : chain)
            if (detects(pipeline, flag))
                on << flag;
        return on;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(models.isValid());
        QString error;
        const QString detectors = models.filePath("lib/3rdparty/detectors");
        if (AnalyticsTest::TinyModels::landmarkModel().isEmpty() ||
            PlateTest::packagedCascadePath().isEmpty())
            QSKIP("needs libdlib-data and opencv-data");
        // An SSD that sees a person and a car over the whole picture.
        QVERIFY2(AnalyticsTest::TinyModels::writeSsd(
                     detectors + "/MobileNetSSD",
                     {{15, 0.95f, 0.0f, 0.0f, 1.0f, 1.0f}, {7, 0.95f, 0.0f, 0.0f, 1.0f, 1.0f}}, std::nullopt,
                     &error),
                 qPrintable(error));
        QVERIFY2(AnalyticsTest::TinyModels::writeDlibFolder(detectors + "/dlib", 25, &error),
                 qPrintable(error));
        QVERIFY2(PlateTest::installPlateModels(detectors, "A123BC45", &error), qPrintable(error));
        // The stages find their models from the program's folder.
        QVERIFY(QDir(models.path()).mkpath("bin"));
        oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(models.filePath("bin")));

        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why), qPrintable(why));
        user1 = std::make_unique<WireTestClient>();
        user2 = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*user1, "user1"));
        QVERIFY(harness->signIn(*user2, "user2"));
        QVERIFY2(rtsp.start(RtspTestServer::Options::small(10, false)), qPrintable(rtsp.errorText()));
    }
    void cleanupTestCase()
    {
        user1.reset();
        user2.reset();
        harness.reset();
        rtsp.stop();
        if (!oldDir.isEmpty())
            QDir::setCurrent(oldDir);
    }

    // A row that failed half-way leaves no camera to the next one.
    void cleanup()
    {
        QSqlQuery q = harness->db()->execSelect(
            "SELECT d.id, u.sign FROM device d JOIN users u ON u.id = d.rstIdOwner WHERE d.id > 1 AND "
            "u.sign IN ('user1', 'user2')",
            {});
        QList<QPair<qint64, QString>> rows;
        while (q.next())
            rows << qMakePair(q.value(0).toLongLong(), q.value(1).toString());
        for (const auto& row : rows)
            QVERIFY(remove(row.second == "user1" ? *user1 : *user2, row.first));
        // Pipelines are made in the suite's own program folder again.
        QVERIFY(QDir::setCurrent(models.filePath("bin")));
    }

    void eachSwitchStartsAndStopsItsStage_data()
    {
        QTest::addColumn<QString>("flag");
        for (const char* flag : {"isDetectObjects", "isDetectFace", "isRecognizeFace", "isDetectCarNumber",
                                 "isRecognizeCarNumber"})
            QTest::newRow(flag) << QString(flag);
    }
    void eachSwitchStartsAndStopsItsStage()
    {
        QFETCH(QString, flag);
        const QStringList before = needs(flag);
        const QStringList chain = before + QStringList{flag};
        const QStringList& whole = Chain.contains(flag) ? Chain : PlateChain;

        // The stages it needs run; its own does not.
        const qint64 a = create(*user1, before);
        QVERIFY(a > 1);
        QTRY_VERIFY_WITH_TIMEOUT(pipelineOf(a) != nullptr, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(detecting(pipelineOf(a), whole), before, 30000);

        // Switched on: its stage starts, after the ones it needs.
        QVERIFY(update(*user1, a, flag, true));
        QTRY_COMPARE_WITH_TIMEOUT(detecting(pipelineOf(a), whole), chain, 30000);

        // Another user's camera of the same source asks for it too: one
        // pipeline; the first camera switching it off leaves it on.
        const qint64 b = create(*user2, chain);
        QVERIFY(b > 1);
        QCOMPARE(keyOf(b), keyOf(a));
        QVERIFY(update(*user1, a, flag, false));
        QCOMPARE(detecting(pipelineOf(a), whole), chain);
        // Neither asks: it stops, the ones before it go on.
        QVERIFY(update(*user2, b, flag, false));
        QTRY_COMPARE_WITH_TIMEOUT(detecting(pipelineOf(a), whole), before, 30000);

        // On again, then motion off for both: the chain stops from its head.
        QVERIFY(update(*user1, a, flag, true));
        QTRY_COMPARE_WITH_TIMEOUT(detecting(pipelineOf(a), whole), chain, 30000);
        QVERIFY(update(*user1, a, "isDetectMotion", false));
        QVERIFY(update(*user2, b, "isDetectMotion", false));
        QTRY_COMPARE_WITH_TIMEOUT(detecting(pipelineOf(a), whole), QStringList(), 30000);

        const QString key = keyOf(a);
        QVERIFY(remove(*user2, b));
        QVERIFY(remove(*user1, a));
        QTRY_VERIFY_WITH_TIMEOUT(!manager()->contains(key), 20000);
    }

    void aSwitchWhoseModelIsMissingSaysWhyAndStaysOff_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QJsonObject>("refused");
        QTest::addColumn<QString>("working");
        const QString dlib = "../lib/3rdparty/detectors/dlib/dlib_face_recognition_resnet_model_v1.dat";
        const QString face = "Face recognition cannot run: not found " + dlib;
        QTest::newRow("face network")
            << "dlib/dlib_face_recognition_resnet_model_v1.dat"
            << "isRecognizeFace" << QJsonObject{{"isRecognizeFace", face}} << "isRecognizeCarNumber";
        const QString graph = "License plate recognition cannot run: Graph file graph.pb not imported. "
                              "LicplateRecognizerProducer: Graph file not imported!";
        QTest::newRow("plate graph") << "tensorflow/graph.pb"
                                     << "isRecognizeCarNumber" << QJsonObject{{"isRecognizeCarNumber", graph}}
                                     << "isRecognizeFace";
        // The face and plate stages take their pictures from the objects.
        const QString ssd = "not found ../lib/3rdparty/detectors/MobileNetSSD/MobileNetSSD_deploy.caffemodel";
        QTest::newRow("object network")
            << "MobileNetSSD/MobileNetSSD_deploy.caffemodel"
            << "isDetectObjects"
            << QJsonObject{{"isDetectObjects", "Objects detection cannot run: " + ssd},
                           {"isDetectFace", "Face detection cannot run: it needs objects detection, which "
                                            "cannot run: " +
                                                ssd},
                           {"isRecognizeFace", "Face recognition cannot run: it needs objects detection, "
                                               "which cannot run: " +
                                                   ssd}}
            << "isDetectMotion";
    }
    void aSwitchWhoseModelIsMissingSaysWhyAndStaysOff()
    {
        QFETCH(QString, missing);
        QFETCH(QString, flag);
        QFETCH(QJsonObject, refused);
        QFETCH(QString, working);
        const QStringList& whole = Chain.contains(flag) ? Chain : PlateChain;
        const QString program = programFolderWithout(missing);
        QVERIFY(!program.isEmpty());
        QVERIFY(QDir::setCurrent(program));

        // The stages before it run.
        const QStringList before = needs(flag);
        const DTO created = askCreate(*user1, before);
        QVERIFY2(created.value("RES").toBool(), QJsonDocument(created).toJson().constData());
        QVERIFY(!created.contains("analyticsRefused"));
        const qint64 a = created.value("entry").toObject().value("id").toVariant().toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(pipelineOf(a) != nullptr, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(detecting(pipelineOf(a), whole), before, 30000);

        // Switched on: stored off, and the answer says why.
        const DTO answer =
            user1->ask("device_trUpdate", DTO{{"values", QJsonObject{{"id", a}, {flag, true}}}});
        QVERIFY2(answer.value("RES").toBool(), QJsonDocument(answer).toJson().constData());
        QCOMPARE(answer.value("analyticsRefused").toObject(), (QJsonObject{{flag, refused.value(flag)}}));
        QCOMPARE(answer.value("entry").toObject().value(flag).toBool(), false);
        QCOMPARE(storedFlag(a, flag), false);
        QCOMPARE(detecting(pipelineOf(a), whole), before);

        // Another switch still works: its stage starts (with those it needs)
        // and its answer names nothing.
        for (const QString& need : needs(working) + QStringList{working})
        {
            const DTO on =
                user1->ask("device_trUpdate", DTO{{"values", QJsonObject{{"id", a}, {need, true}}}});
            QVERIFY2(on.value("RES").toBool(), QJsonDocument(on).toJson().constData());
            QVERIFY2(!on.contains("analyticsRefused"), QJsonDocument(on).toJson().constData());
            QCOMPARE(storedFlag(a, need), true);
        }
        QTRY_VERIFY_WITH_TIMEOUT(detects(pipelineOf(a), working), 30000);

        // A camera of the same source created with the whole chain on joins
        // the pipeline: what it cannot run is stored off, the rest on.
        const DTO joined = askCreate(*user2, whole);
        QVERIFY2(joined.value("RES").toBool(), QJsonDocument(joined).toJson().constData());
        QCOMPARE(joined.value("analyticsRefused").toObject(), refused);
        const qint64 b = joined.value("entry").toObject().value("id").toVariant().toLongLong();
        QCOMPARE(keyOf(b), keyOf(a));
        for (const QString& name : whole)
        {
            QCOMPARE(joined.value("entry").toObject().value(name).toBool(), !refused.contains(name));
            QCOMPARE(storedFlag(b, name), !refused.contains(name));
        }

        // Switched off, the camera stores its switches as sent; switched on
        // again, it brings them to the pipeline, which cannot run the one.
        const auto updateB = [this, b](const QJsonObject& values)
        {
            QJsonObject withId = values;
            withId.insert("id", b);
            return user2->ask("device_trUpdate", DTO{{"values", withId}});
        };
        QVERIFY(updateB({{"enabled", false}}).value("RES").toBool());
        const DTO whileOff = updateB({{flag, true}});
        QVERIFY(whileOff.value("RES").toBool() && !whileOff.contains("analyticsRefused"));
        QCOMPARE(storedFlag(b, flag), true);
        const DTO enabled = updateB({{"enabled", true}});
        QVERIFY2(enabled.value("RES").toBool(), QJsonDocument(enabled).toJson().constData());
        QCOMPARE(enabled.value("analyticsRefused").toObject(), (QJsonObject{{flag, refused.value(flag)}}));
        QCOMPARE(storedFlag(b, flag), false);
        QCOMPARE(keyOf(b), keyOf(a));
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsSwitches)
#include "tst_analyticsSwitches.moc"
