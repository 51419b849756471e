// Known persons: a photo uploaded for one of the requester's cameras gives
// the descriptor of its first face, stored as text, and the person reaches
// the face recognizer of every pipeline of the owner's enabled cameras (not
// other users'); refused uploads answer once and store and push nothing;
// removal checks the row's owner first; start-up loads every enabled
// camera's pipeline. Real pipelines of a generated clip, real photos, a
// small descriptor network in the folder the recognizers read.
#include "ServerHarness.h"
#include "SimultaneousSend.h"
#include "TestMedia.h"
#include "TinyModels.h"

#include "analytics/Base64.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoDMS/Bootstrap.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"
#include "vexoServerController/controller/ImageController.h"
#include "vexoServerController/controller/RequestWorkCaps.h"

#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#ifndef CORVANE_IMAGES_DRIVER
#define CORVANE_IMAGES_DRIVER "QSQLITE"
#endif

using ServerController::ImageController;
using VexoCore::DTO;
using VexoStreamer::ContextProducer;
using VexoStreamer::ContextProducerManager;
using VexoStreamer::Person;

namespace
{
QString base64Of(const QByteArray& bytes)
{
    return QString::fromStdString(
        base64Encode(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), false));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray encoded(const cv::Mat& image, const std::string& ext)
{
    std::vector<uchar> bytes;
    cv::imencode(ext, image, bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}
} // namespace

class TestImages : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    QTemporaryDir root;
    QString oldCurrent;
    QString clip;
    // Cameras: user1 has two enabled ones on their own pipelines and one
    // without a running pipeline; user2 one on a third pipeline; a disabled
    // camera of user1 names user2's pipeline (and gets nothing).
    qint64 camA = 0, camB = 0, camIdle = 0, camOther = 0, camOffOther = 0;
    std::shared_ptr<ContextProducer> pipeA, pipeB, pipeOther;
    std::unique_ptr<WireTestClient> user1, user2;

    // A face search of a large photo holds the server's thread for seconds,
    // much longer on a busy machine: answers are awaited this long.
    static constexpr int AnswerBound = 120000;

    ContextProducerManager* manager() { return SpSingleton<ContextProducerManager>::handle().data(); }

    std::shared_ptr<ContextProducer> makePipeline(const QJsonArray& analytics)
    {
        auto pipeline = manager()->createContextProducer(
            QJsonObject{{"source", clip},
                        {"deviceTypeCode", VexoStreamer::ReaderStreamProducer::VideoFile},
                        {"producersForRun", analytics}});
        const QString key = QString::fromStdString(pipeline->key());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(manager()->contains(key), 20000); }();
        return pipeline;
    }

    void giveCamera(qint64 id, const QString& sign, bool enabled,
                    const std::shared_ptr<ContextProducer>& pipe)
    {
        harness->db()->execUpdate(
            "UPDATE device SET rstIdOwner = (SELECT id FROM users WHERE sign = :sign), enabled = :enabled, "
            "ctxProducerKey = :key WHERE id = :id",
            {{":sign", sign},
             {":enabled", enabled},
             {":key", pipe ? QVariant(QString::fromStdString(pipe->key())) : QVariant(QString("{gone}"))},
             {":id", id}});
    }

    // The cameras as above, every other one off and without a pipeline.
    void assignCameras()
    {
        harness->db()->execUpdate("UPDATE device SET enabled = :off, ctxProducerKey = NULL WHERE id > 1",
                                  {{":off", false}});
        giveCamera(camA, "user1", true, pipeA);
        giveCamera(camB, "user1", true, pipeB);
        giveCamera(camIdle, "user1", true, nullptr);
        giveCamera(camOther, "user2", true, pipeOther);
        giveCamera(camOffOther, "user1", false, pipeOther);
        [&] { QVERIFY(harness->db()->commitTransaction()); }();
    }

    QVariant scalar(const QString& sql, const QMap<QString, QVariant>& params = {})
    {
        QSqlQuery q = harness->db()->execSelect(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }
    int imageRows() { return scalar("SELECT COUNT(*) FROM images WHERE id > 1").toInt(); }
    QSet<int> personsOf(const QString& sign)
    {
        QSqlQuery q = harness->db()->execSelect(
            "SELECT id FROM images WHERE id > 1 AND rstIdOwner = (SELECT id FROM users WHERE sign = :sign)",
            {{":sign", sign}});
        QSet<int> found;
        while (q.next())
            found << q.value(0).toInt();
        return found;
    }

    // The messages about persons the client got; the pipelines' own
    // recording pushes ("archive_sr...") may come at any time as the clip
    // plays and ends.
    static bool isImageMessage(const DTO& message)
    {
        return message.value("FN").toString().startsWith("image_");
    }
    static int imageMessages(WireTestClient& client)
    {
        int count = 0;
        for (const DTO& message : client.messages())
            if (isImageMessage(message))
                ++count;
        return count;
    }
    static QList<int> ids(const std::shared_ptr<ContextProducer>& pipe)
    {
        QList<int> found;
        for (const Person& p : pipe->faceRecognizerProducer()->persons())
            found << p.id;
        return found;
    }

    // Sends one request and returns its answer; nothing else of that
    // action may follow.
    DTO ask(WireTestClient& client, const DTO& request)
    {
        client.clearReceived();
        client.send(request);
        const QString fn = request.value("FN").toString().replace("_tr", "_sa");
        DTO answer;
        [&] { QVERIFY2(client.waitForFn(fn, &answer, AnswerBound), qPrintable(fn)); }();
        return answer;
    }

    DTO create(WireTestClient& client, qint64 device, const QString& name, const QByteArray& photo)
    {
        return ask(
            client,
            DTO{{"FN", "image_trCreate"},
                {"values", QJsonObject{{"base64", base64Of(photo)}, {"name", name}, {"device_id", device}}}});
    }

    // The descriptor of the photo's first face, as a pipeline computes it.
    QVector<float> firstFace(const QString& path)
    {
        const cv::Mat photo = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
        const auto faces = pipeA->faceDetectorProducer()->detectFaces(photo);
        return faces.empty() ? QVector<float>()
                             : pipeA->faceRecognizerProducer()->computeFaceFeatures(faces[0]);
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_IMAGES_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run is skipped");
        if (AnalyticsTest::TinyModels::samplePhoto("messi5.jpg").isEmpty())
            QSKIP("the face photos of package opencv-doc are not installed");
        // The recognizers read their models relative to the current folder.
        QDir(root.path()).mkpath("bin");
        QString error;
        QVERIFY2(AnalyticsTest::TinyModels::writeDlibFolder(root.filePath("lib/3rdparty/detectors/dlib"), 31,
                                                            &error),
                 qPrintable(error));
        oldCurrent = QDir::currentPath();
        QDir::setCurrent(root.filePath("bin"));
        clip = root.filePath("camera.mp4");
        QVERIFY2(PipelineTest::TestMedia::movingSquareClip(clip, 320, 240, 10, 60, &error),
                 qPrintable(error));

        harness = std::make_unique<ServerHarness>();
        QVERIFY2(harness->start(&error, driver), qPrintable(error));
        QVERIFY(manager());
        pipeA = makePipeline({"isRecognizeFace"});
        pipeB = makePipeline({"isRecognizeFace"});
        pipeOther = makePipeline({"isRecognizeFace"});
        for (const auto& pipe : {pipeA, pipeB, pipeOther})
            QVERIFY2(pipe->faceRecognizerProducer()->isModelReady(),
                     qPrintable(pipe->faceRecognizerProducer()->disabledReason()));

        QList<qint64> devices;
        QSqlQuery q = harness->db()->execSelect("SELECT id FROM device WHERE id > 1 ORDER BY id", {});
        while (q.next())
            devices << q.value(0).toLongLong();
        QVERIFY(devices.size() >= 2);
        // More cameras than the seed holds: copies of the first row.
        while (devices.size() < 5)
        {
            harness->db()->execUpdate("INSERT INTO device (uid, deviceName, rstIdDeviceType, rstIdOwner, "
                                      "source, enabled, dtInsert, "
                                      "dtUpdate) SELECT uid || :n, deviceName, rstIdDeviceType, rstIdOwner, "
                                      "source, enabled, dtInsert, "
                                      "dtUpdate FROM device WHERE id = :id",
                                      {{":n", QString::number(devices.size())}, {":id", devices.first()}});
            QVERIFY(harness->db()->commitTransaction());
            devices << scalar("SELECT MAX(id) FROM device").toLongLong();
        }
        camA = devices[0];
        camB = devices[1];
        camIdle = devices[2];
        camOther = devices[3];
        camOffOther = devices[4];
        assignCameras();

        user1 = std::make_unique<WireTestClient>();
        user2 = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*user1, "user1"));
        QVERIFY(harness->signIn(*user2, "user2"));
    }

    // Each case starts from the same state, whatever the one before left
    // (a failed case may leave an answer on its way, a search running, a
    // camera on another pipeline): every request sent so far is answered
    // and its messages dropped, no search slot is held, the cameras are
    // the fixture's, and each pipeline knows exactly its owner's persons.
    void init()
    {
        for (WireTestClient* client : {user1.get(), user2.get()})
        {
            QVERIFY(client->catchUp(AnswerBound));
            client->clearReceived();
        }
        using ServerController::RequestWorkCaps;
        QCOMPARE(RequestWorkCaps::held(RequestWorkCaps::Kind::PhotoFaces), 0);
        assignCameras();
        const auto knows = [this](const std::shared_ptr<ContextProducer>& pipe)
        {
            const QList<int> found = ids(pipe);
            return QSet<int>(found.cbegin(), found.cend());
        };
        QTRY_COMPARE_WITH_TIMEOUT(knows(pipeA), personsOf("user1"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(knows(pipeB), personsOf("user1"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(knows(pipeOther), personsOf("user2"), 30000);
    }

    void cleanupTestCase()
    {
        user1.reset();
        user2.reset();
        pipeA.reset();
        pipeB.reset();
        pipeOther.reset();
        harness.reset();
        if (!oldCurrent.isEmpty())
            QDir::setCurrent(oldCurrent);
    }

    void featuresText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<float>>("values");
        QTest::addColumn<QString>("written");
        QTest::newRow("three values")
            << "0.021375 -0.104418 0.067700" << QVector<float>{0.021375f, -0.104418f, 0.0677f}
            << "0.021375 -0.104418 0.067700";
        QTest::newRow("two spaces") << "1.5  2" << QVector<float>{1.5f, 0.0f, 2.0f}
                                    << "1.500000 0.000000 2.000000";
        QTest::newRow("empty") << "" << QVector<float>{0.0f} << "0.000000";
        QTest::newRow("not a number") << "x 1" << QVector<float>{0.0f, 1.0f} << "0.000000 1.000000";
    }
    void featuresText()
    {
        QFETCH(QString, text);
        QFETCH(QVector<float>, values);
        QFETCH(QString, written);
        QCOMPARE(ImageController::featuresFromText(text), values);
        QCOMPARE(ImageController::featuresText(values), written);
    }

    // The photo's first face gives the stored descriptor (64 numbers, six
    // decimals, single spaces); one answer and one push; the person reaches
    // both pipelines of the owner's enabled cameras, no other.
    void createReachesEveryPipelineOfTheOwner_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::newRow("one face") << "messi5.jpg";
        QTest::newRow("four faces: the first") << "facereg.jpg";
    }
    void createReachesEveryPipelineOfTheOwner()
    {
        QFETCH(QString, photo);
        const QString path = AnalyticsTest::TinyModels::samplePhoto(photo);
        const QVector<float> expected = firstFace(path);
        QCOMPARE(expected.size(), 64);
        const int before = imageRows();

        const DTO answer = create(*user1, camA, "Leo", fileBytes(path));
        QVERIFY2(answer.value("RES").toBool(), qPrintable(answer.value("exception_description").toString()));
        QVERIFY(user1->waitForFn("image_srInserted", nullptr, AnswerBound));
        QVERIFY(user1->quietUntilMarker(isImageMessage));
        QCOMPARE(imageMessages(*user1), 2);
        QCOMPARE(imageRows(), before + 1);

        const int id = answer.value("entry").toObject().value("id").toInt();
        const QString text = scalar("SELECT features FROM images WHERE id = :id", {{":id", id}}).toString();
        QCOMPARE(text.count(' '), 63);
        QVERIFY(!text.contains("  ") && !text.startsWith(' ') && !text.endsWith(' '));
        QCOMPARE(text, ImageController::featuresText(expected));
        QCOMPARE(scalar("SELECT rstIdOwner FROM images WHERE id = :id", {{":id", id}}).toInt(),
                 scalar("SELECT id FROM users WHERE sign = 'user1'").toInt());

        for (const auto& pipe : {pipeA, pipeB})
            QTRY_VERIFY_WITH_TIMEOUT(ids(pipe).contains(id), 10000);
        for (const auto& pipe : {pipeA, pipeB})
            for (const Person& p : pipe->faceRecognizerProducer()->persons())
                if (p.id == id)
                {
                    QCOMPARE(p.name, QString("Leo"));
                    QCOMPARE(p.features, ImageController::featuresFromText(text));
                }
        QVERIFY(!ids(pipeOther).contains(id));
        QCOMPARE(ids(pipeA).count(id), 1);
    }

    // A photo larger than the search size is searched scaled down and
    // still gives its face; a search beyond the requester's or the server's
    // slots is refused at once and stores nothing, and is taken again once
    // a slot is free.
    void largePhotosAndTheSearchSlots()
    {
        cv::Mat large;
        cv::resize(cv::imread(AnalyticsTest::TinyModels::samplePhoto("messi5.jpg").toStdString()), large,
                   cv::Size(), 6.0, 6.0, cv::INTER_CUBIC);
        QVERIFY(std::max(large.cols, large.rows) > ImageController::DetectSide);
        const QByteArray photo = encoded(large, ".jpg");
        DTO answer = create(*user1, camA, "Tall", photo);
        QVERIFY2(answer.value("RES").toBool(), qPrintable(answer.value("exception_description").toString()));
        const int id = answer.value("entry").toObject().value("id").toInt();
        QCOMPARE(scalar("SELECT features FROM images WHERE id = :id", {{":id", id}}).toString().count(' '),
                 63);

        using ServerController::RequestWorkCaps;
        const QVariant owner = scalar("SELECT id FROM users WHERE sign = 'user1'");
        const QByteArray face = fileBytes(AnalyticsTest::TinyModels::samplePhoto("messi5.jpg"));
        const auto refused = [&](const char* why)
        {
            const int before = imageRows();
            const DTO answer = create(*user1, camA, "Busy", face);
            QVERIFY2(answer.value("RES") == QJsonValue(false), why);
            QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
            QCOMPARE(imageRows(), before);
        };
        {
            const RequestWorkCaps::Slot own = RequestWorkCaps::take(RequestWorkCaps::Kind::PhotoFaces, owner);
            QVERIFY(own);
            refused("the user's own slot is taken");
        }
        {
            const RequestWorkCaps::Slot a = RequestWorkCaps::take(RequestWorkCaps::Kind::PhotoFaces, 90);
            const RequestWorkCaps::Slot b = RequestWorkCaps::take(RequestWorkCaps::Kind::PhotoFaces, 91);
            QVERIFY(a && b);
            refused("the server's slots are taken");
        }
        QCOMPARE(RequestWorkCaps::held(RequestWorkCaps::Kind::PhotoFaces), 0);
        answer = create(*user1, camA, "Free", face);
        QVERIFY2(answer.value("RES").toBool(), qPrintable(answer.value("exception_description").toString()));
        QVERIFY(user1->waitForFn("image_srInserted", nullptr, AnswerBound));
    }

    // Searches sent at once from several connections of one user (the
    // frames released together), a large photo each: the user's one slot
    // is held while a search runs, so the others are refused while it does;
    // none is left held afterwards. Run many times.
    void searchSlotIsHeldWhileTheSearchRuns()
    {
        using ServerController::RequestWorkCaps;
        constexpr int Connections = 4;
        constexpr int Rounds = 6;
        QCOMPARE(RequestWorkCaps::caps(RequestWorkCaps::Kind::PhotoFaces).perUser, 1);
        cv::Mat large;
        cv::resize(cv::imread(AnalyticsTest::TinyModels::samplePhoto("messi5.jpg").toStdString()), large,
                   cv::Size(), 6.0, 6.0, cv::INTER_CUBIC);
        const QString photo = base64Of(encoded(large, ".jpg"));
        std::vector<std::unique_ptr<WireTestClient>> clients;
        // However the case ends, its connections close only once all they
        // asked is answered: no search of theirs runs on into the next case.
        const auto answered = qScopeGuard(
            [&clients]
            {
                for (const auto& client : clients)
                    client->catchUp(AnswerBound);
            });
        std::vector<WireTestClient*> raw;
        for (int c = 0; c < Connections; ++c)
        {
            clients.push_back(std::make_unique<WireTestClient>());
            QVERIFY(harness->signIn(*clients.back(), "user1"));
            raw.push_back(clients.back().get());
        }
        const int rowsBefore = imageRows();
        int stored = 0;
        for (int round = 0; round < Rounds; ++round)
        {
            std::vector<QList<DTO>> frames;
            for (int c = 0; c < Connections; ++c)
                frames.push_back(
                    {DTO{{"FN", "image_trCreate"},
                         {"values", QJsonObject{{"base64", photo},
                                                {"name", QString("at once %1-%2").arg(round).arg(c)},
                                                {"device_id", camA}}}}});
            QVERIFY(SimultaneousSend::send(raw, frames));
            int taken = 0;
            int refused = 0;
            for (WireTestClient* client : raw)
            {
                DTO answer;
                QVERIFY(client->waitForFn("image_saCreate", &answer, AnswerBound));
                if (answer.value("RES") == QJsonValue(true))
                    ++taken;
                else if (answer.value("ERRCODE").toInt() == 4000)
                    ++refused;
            }
            const QString at =
                QString("round %1: %2 searched, %3 refused").arg(round).arg(taken).arg(refused);
            qInfo("%s", qPrintable(at));
            QVERIFY2(taken >= 1 && refused >= 1 && taken + refused == Connections, qPrintable(at));
            stored += taken;
            QCOMPARE(RequestWorkCaps::held(RequestWorkCaps::Kind::PhotoFaces), 0);
        }
        QCOMPARE(imageRows(), rowsBefore + stored);
    }

    // A refused upload answers once, stores nothing and reaches no pipeline.
    void refusedUploadsStoreAndPushNothing_data()
    {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        const QByteArray face = fileBytes(AnalyticsTest::TinyModels::samplePhoto("messi5.jpg"));
        const QByteArray noFace = encoded(cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 120, 150)), ".jpg");
        cv::Mat grey = cv::imread(AnalyticsTest::TinyModels::samplePhoto("messi5.jpg").toStdString(),
                                  cv::IMREAD_GRAYSCALE);
        QTest::newRow("photo without a face") << "user1"
                                              << "A" << noFace << 4000 << "";
        QTest::newRow("no photo") << "user1"
                                  << "A" << QByteArray() << 4000 << "";
        QTest::newRow("another user's camera") << "user2"
                                               << "A" << face << 5 << "";
        QTest::newRow("no such camera") << "user1"
                                        << "none" << face << 5 << "";
        QTest::newRow("camera without a running pipeline") << "user1"
                                                           << "idle" << face << 14000 << "";
        QTest::newRow("greyscale photo")
            << "user1"
            << "A" << encoded(grey, ".jpg") << 1 << "face detection needs an 8-bit three-channel image";
        // (its text, set below, is not a photo's)
        QTest::newRow("Base64 one character short") << "user1"
                                                    << "A" << QByteArray() << 1 << "UNDEFINED exception";
    }
    void refusedUploadsStoreAndPushNothing()
    {
        QFETCH(QString, sign);
        QFETCH(QString, camera);
        QFETCH(QByteArray, photo);
        QFETCH(int, code);
        QFETCH(QString, description);
        const QMap<QString, qint64> cameras{{"A", camA}, {"idle", camIdle}, {"none", 987654}};
        WireTestClient& client = sign == "user1" ? *user1 : *user2;
        const int before = imageRows();
        const QList<int> personsA = ids(pipeA);
        QJsonObject values{{"name", "Nobody"}, {"device_id", cameras.value(camera)}};
        if (QByteArray(QTest::currentDataTag()) == "Base64 one character short")
            values.insert("base64", "QUJ"); // "ABC" without its last character
        else if (!photo.isEmpty())
            values.insert("base64", base64Of(photo));
        const DTO answer = ask(client, DTO{{"FN", "image_trCreate"}, {"values", values}});
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), code);
        QVERIFY2(answer.value("exception_description").toString().contains(description),
                 qPrintable(answer.value("exception_description").toString()));
        QVERIFY(client.quietUntilMarker(isImageMessage));
        QCOMPARE(imageMessages(client), 1);
        QCOMPARE(imageRows(), before);
        QCOMPARE(ids(pipeA), personsA);
    }

    // Another user's removal is refused before any pipeline hears of it;
    // the owner's removal takes the person out of both pipelines.
    void removalChecksTheOwnerFirst()
    {
        const DTO created =
            create(*user1, camB, "Ann", fileBytes(AnalyticsTest::TinyModels::samplePhoto("messi5.jpg")));
        QVERIFY(created.value("RES").toBool());
        const int id = created.value("entry").toObject().value("id").toInt();
        for (const auto& pipe : {pipeA, pipeB})
            QTRY_VERIFY_WITH_TIMEOUT(ids(pipe).contains(id), 10000);

        DTO answer = ask(*user2, DTO{{"FN", "image_trRemove"},
                                     {"values", QJsonObject{{"id", id}, {"device_id", camOther}}}});
        QCOMPARE(answer.value("ERRCODE").toInt(), 5);
        answer = ask(*user2,
                     DTO{{"FN", "image_trRemove"}, {"values", QJsonObject{{"id", id}, {"device_id", camA}}}});
        QCOMPARE(answer.value("ERRCODE").toInt(), 5);
        // The owner naming a camera without a pipeline: the row goes all
        // the same, and the person leaves every pipeline of the owner that runs.
        answer = ask(*user1, DTO{{"FN", "image_trRemove"},
                                 {"values", QJsonObject{{"id", id}, {"device_id", camIdle}}}});
        QVERIFY2(answer.value("RES").toBool(), answer.data().constData());
        QCOMPARE(scalar("SELECT COUNT(*) FROM images WHERE id = :id", {{":id", id}}).toInt(), 0);
        for (const auto& pipe : {pipeA, pipeB})
            QTRY_VERIFY_WITH_TIMEOUT(!ids(pipe).contains(id), 10000);
    }

    // Start-up: each person into the recognizer of each enabled camera of
    // its owner, started when it does not run; the descriptor query binds
    // its key.
    void startUpLoadsEveryEnabledCamera()
    {
        // The recogniser's thread may already run: a pipeline starts the
        // threads of all its stages with its first picture, switched on or
        // not. What the step brings is the persons, and a running thread.
        const auto idle = makePipeline({});
        QVERIFY(ids(idle).isEmpty());
        giveCamera(camIdle, "user1", true, idle);
        QVERIFY(harness->db()->commitTransaction());
        QSqlQuery q = harness->db()->execSelect("SELECT id FROM images WHERE id > 1 AND rstIdOwner = (SELECT "
                                                "id FROM users WHERE sign = 'user1') ORDER BY id",
                                                {});
        QList<int> persons;
        while (q.next())
            persons << q.value(0).toInt();
        QVERIFY(persons.size() >= 2);
        // The owner renames its first person: PostgreSQL keeps the row's new
        // version after the others, and a plain scan returns it last. The
        // persons still load in the order they were made, as a running
        // server appends them: a face as close to two persons goes to the
        // earlier one, before a restart and after it.
        const DTO renamed =
            ask(*user1, DTO{{"FN", "image_trUpdate"},
                            {"values", QJsonObject{{"id", persons.first()}, {"name", "Leo M."}}}});
        QVERIFY2(renamed.value("RES").toBool(), renamed.data().constData());

        // Start-up's own step.
        Corvane::Bootstrap::initAnalyticsSettings();
        QTRY_COMPARE_WITH_TIMEOUT(ids(idle), persons, 10000);
        QCOMPARE(idle->faceRecognizerProducer()->persons().first().name, QString("Leo M."));
        QVERIFY(idle->faceRecognizerProducer()->isRunning());
        QVERIFY(ids(pipeOther).isEmpty() || !ids(pipeOther).contains(persons.first()));

        const QVector<Person> loaded =
            ImageController(harness->db()).getFaceDescriptors(QString::fromStdString(idle->key()));
        QList<int> loadedIds;
        for (const Person& person : loaded)
            loadedIds << person.id;
        QCOMPARE(loadedIds, persons);
        QCOMPARE(loaded.first().features.size(), 64);
        QVERIFY(ImageController(harness->db()).getFaceDescriptors("x' OR '1'='1").isEmpty());

        giveCamera(camIdle, "user1", true, nullptr);
        QVERIFY(harness->db()->commitTransaction());
        const std::string key = idle->key();
        emit manager()->shutdownByProducerKeySignal(QString::fromStdString(key));
    }

    // A pipeline made for a camera created later gets its owner's persons.
    void aNewCamerasPipelineGetsTheOwnersPersons()
    {
        QSqlQuery q = harness->db()->execSelect("SELECT id FROM images WHERE id > 1 AND rstIdOwner = (SELECT "
                                                "id FROM users WHERE sign = 'user1') ORDER BY id",
                                                {});
        QList<int> persons;
        while (q.next())
            persons << q.value(0).toInt();
        QVERIFY(!persons.isEmpty());
        const int videoFile = VexoStreamer::ReaderStreamProducer::VideoFile;
        if (scalar("SELECT COUNT(*) FROM deviceType WHERE code = :code", {{":code", videoFile}}).toInt() == 0)
            harness->db()->execUpdate("INSERT INTO deviceType (code, name) VALUES (:code, 'Video file')",
                                      {{":code", videoFile}});
        const QVariant type = scalar("SELECT id FROM deviceType WHERE code = :code", {{":code", videoFile}});
        QVERIFY(harness->db()->commitTransaction());

        // A video file is the administrator's to add: the camera is made off
        // by the administrator, given to the user (as the administrator's
        // sync does) and switched on by the user, whose request makes its
        // pipeline.
        WireTestClient admin;
        QVERIFY(harness->signIn(admin, "admin"));
        const DTO answer = ask(admin, DTO{{"FN", "device_trCreate"},
                                          {"values", QJsonObject{{"deviceName", "later camera"},
                                                                 {"rstIdDeviceType", type.toInt()},
                                                                 {"source", clip},
                                                                 {"enabled", false}}}});
        QVERIFY2(answer.value("RES").toBool(), qPrintable(answer.value("exception_description").toString()));
        const QVariant device = answer.value("entry").toObject().value("id").toVariant();
        harness->db()->execUpdate(
            "UPDATE device SET rstIdOwner = (SELECT id FROM users WHERE sign = 'user1') WHERE id = :id",
            {{":id", device}});
        QVERIFY(harness->db()->commitTransaction());
        const DTO enabled =
            ask(*user1, DTO{{"FN", "device_trUpdate"},
                            {"values", QJsonObject{{"id", device.toInt()}, {"enabled", true}}}});
        QVERIFY2(enabled.value("RES").toBool(),
                 qPrintable(enabled.value("exception_description").toString()));
        const QString key =
            scalar("SELECT ctxProducerKey FROM device WHERE id = :id", {{":id", device}}).toString();
        const auto pipeline = manager()->producerByKey(key.toStdString());
        QVERIFY(pipeline);
        QTRY_COMPARE_WITH_TIMEOUT(ids(pipeline), persons, 10000);
        QVERIFY(ask(*user1, DTO{{"FN", "device_trRemove"}, {"values", QJsonObject{{"id", device.toInt()}}}})
                    .value("RES")
                    .toBool());
    }
};

QTEST_GUILESS_MAIN(TestImages)
#include "tst_images.moc"
