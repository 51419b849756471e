// Live views over a direct connection through the real server: "trGetSDP"
// for the owner's RTSP camera answers a session text that ffmpeg plays from
// the requested UDP ports; a second request replaces the first sender; other
// users and bad ports are refused without touching the running view; a
// camera without a pipeline or a picture fails once its view has ended; the
// end of the asking connection ends its view; forty views of one connection
// all run up to the user's cap and are refused past it.
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerHarness.h"
#include "SimultaneousSend.h"
#include "TestMedia.h"

#include "vexoServerController/controller/RequestWorkCaps.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

#ifndef CORVANE_LIVE_DRIVER
#define CORVANE_LIVE_DRIVER "QSQLITE"
#endif

using PipelineTest::RtspTestServer;
using ServerController::RequestWorkCaps;
using VexoCore::DTO;
using VexoStreamer::ConsumerManager;
using VexoStreamer::ContextProducerManager;

class TestLiveStreams : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<WireTestClient> owner;
    std::unique_ptr<WireTestClient> other;
    RtspTestServer rtsp;
    QTemporaryDir dir;
    qint64 camera = 0;

    ConsumerManager* consumers() { return SpSingleton<ConsumerManager>::handle().data(); }

    QVariant scalar(const QString& sql, const QMap<QString, QVariant>& params = {})
    {
        QSqlQuery q = harness->db()->execSelect(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }
    QString senderKey()
    {
        return scalar("SELECT rtpSenderConsumerKey FROM device WHERE id = :id", {{":id", camera}}).toString();
    }
    bool senderRuns(const QString& key) { return bool(consumers()->consumerByKey(key.toStdString())); }

    DTO ask(WireTestClient& client, const QString& fn, DTO body = DTO()) { return client.ask(fn, body); }
    DTO getSdp(WireTestClient& client, const QJsonValue& rtp, const QJsonValue& rtcp)
    {
        DTO body{{"idDevice", camera}};
        if (!rtp.isUndefined())
            body.insert("rtpVideoPort", rtp);
        if (!rtcp.isUndefined())
            body.insert("rtcpVideoPort", rtcp);
        return ask(client, "device_trGetSDP", body);
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_LIVE_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run is skipped");
        QVERIFY(dir.isValid());
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        owner = std::make_unique<WireTestClient>();
        other = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*owner, "user1"));
        QVERIFY(harness->signIn(*other, "user2"));

        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        QVERIFY2(rtsp.start(options), qPrintable(rtsp.errorText()));
        const int rtspType = scalar("SELECT id FROM deviceType WHERE code = 2").toInt();
        const DTO created = ask(*owner, "device_trCreate",
                                DTO{{"values", QJsonObject{{"deviceName", "door"},
                                                           {"rstIdDeviceType", rtspType},
                                                           {"source", rtsp.url()},
                                                           {"enabled", true}}}});
        QCOMPARE(created.value("RES").toBool(), true);
        camera = created.value("entry").toObject().value("id").toVariant().toLongLong();
        const QString pipelineKey =
            scalar("SELECT ctxProducerKey FROM device WHERE id = :id", {{":id", camera}}).toString();
        auto pipelines = SpSingleton<ContextProducerManager>::handle();
        QTRY_VERIFY_WITH_TIMEOUT(
            pipelines->producerByKey(pipelineKey.toStdString()) &&
                !pipelines->producerByKey(pipelineKey.toStdString())->outputParams().isNull(),
            30000);
    }
    void cleanupTestCase()
    {
        owner.reset();
        other.reset();
        harness.reset();
        rtsp.stop();
    }

    void ownerWatchesTheCameraAndANewRequestReplacesTheView()
    {
        const quint16 port = freeUdpPortPair();
        QVERIFY(port != 0);
        const DTO answer = getSdp(*owner, port, port + 1);
        QVERIFY2(answer.value("RES") == QJsonValue(true),
                 qPrintable(answer.value("ERRCODE").toVariant().toString()));
        QCOMPARE(answer.value("id").toVariant().toLongLong(), camera);
        QCOMPARE(answer.value("peerAddress").toString().remove("::ffff:"), QString("127.0.0.1"));
        QCOMPARE(answer.value("rtpVideoPort").toInt(), int(port));
        QCOMPARE(answer.value("rtcpVideoPort").toInt(), int(port + 1));
        const QString first = senderKey();
        QVERIFY(first.startsWith('{'));
        QVERIFY(senderRuns(first));
        QVERIFY(!answer.contains("rtpSenderConsumerKey"));

        const QString sdp = answer.value("sdpContent").toString();
        QVERIFY2(sdp.contains(QString("m=video %1 RTP/AVP").arg(port)), qPrintable(sdp));
        QString errors;
        const int frames = PipelineTest::TestMedia::playedFrames(sdp, dir.filePath("live.sdp"), 5, &errors);
        QVERIFY2(frames >= 10, qPrintable(QString("%1 frames: %2").arg(frames).arg(errors)));

        // A second view of the same camera ends the first sender.
        const quint16 port2 = freeUdpPortPair();
        const DTO second = getSdp(*owner, port2, port2 + 1);
        QCOMPARE(second.value("RES").toBool(), true);
        const QString secondKey = senderKey();
        QVERIFY(secondKey != first);
        QVERIFY(senderRuns(secondKey));
        QTRY_VERIFY_WITH_TIMEOUT(!senderRuns(first), 10000);
    }

    // A newer view of the camera by another connection of the same user
    // replaces the view, and the connection whose view ended is told, with
    // the camera named; a connection that replaces its own view, and the
    // one that asked, are told nothing.
    void replacedViewIsToldToItsConnection()
    {
        WireTestClient second;
        QVERIFY(harness->signIn(second, "user1"));
        // The pushes of an ended view a connection has received, once all the
        // server had sent it before a marker's answer has come.
        const auto told = [](WireTestClient& client)
        {
            QList<DTO> ended;
            if (!client.catchUp())
                return QList<DTO>{DTO{{"FN", "no marker answer"}}};
            for (const DTO& m : client.messages())
                if (m.value("FN").toString() == "device_srLiveViewEnded")
                    ended << m;
            return ended;
        };
        for (WireTestClient* client : {owner.get(), &second, other.get()})
            client->clearReceived();
        const quint16 port = freeUdpPortPair();
        QCOMPARE(getSdp(*owner, port, port + 1).value("RES").toBool(), true);
        QCOMPARE(getSdp(*owner, port, port + 1).value("RES").toBool(), true);
        QCOMPARE(told(*owner).size(), 0);

        const quint16 port2 = freeUdpPortPair();
        QCOMPARE(getSdp(second, port2, port2 + 1).value("RES").toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(told(*owner).size(), 1, 15000);
        const DTO push = told(*owner).first();
        QCOMPARE(push.value("deviceID").toVariant().toLongLong(), camera);
        QCOMPARE(push.value("reason").toString(), QString("replaced"));
        QCOMPARE(told(second).size(), 0);
        QCOMPARE(told(*other).size(), 0);

        // Taken back: now the second connection is told, and only it.
        QCOMPARE(getSdp(*owner, port, port + 1).value("RES").toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(told(second).size(), 1, 15000);
        QCOMPARE(told(second).first().value("deviceID").toVariant().toLongLong(), camera);
        QCOMPARE(told(*owner).size(), 1);
    }

    // Refused requests leave the running view and the row's key alone.
    void refusalsLeaveTheRunningViewAlone()
    {
        const quint16 port = freeUdpPortPair();
        QCOMPARE(getSdp(*owner, port, port + 1).value("RES").toBool(), true);
        const QString running = senderKey();
        QVERIFY(senderRuns(running));

        struct Refusal
        {
            const char* name;
            WireTestClient* client;
            QJsonValue rtp, rtcp;
            int code;
        };
        const QList<Refusal> refusals{
            {"another owner", other.get(), port, port + 1, 9000},
            {"no RTP port", owner.get(), QJsonValue(QJsonValue::Undefined), port + 1, 4000},
            {"no RTCP port", owner.get(), port, QJsonValue(QJsonValue::Undefined), 4000},
            {"port 0", owner.get(), 0, 1, 4000},
            {"below 1024", owner.get(), 1022, 1023, 4000},
            {"above 65535", owner.get(), 65536 + port, 65537 + port, 4000},
            {"not a number", owner.get(), "abc", port + 1, 4000},
            {"fraction", owner.get(), port + 0.5, port + 1, 4000},
        };
        for (const Refusal& refusal : refusals)
        {
            const DTO refused = getSdp(*refusal.client, refusal.rtp, refusal.rtcp);
            QVERIFY2(refused.value("RES") == QJsonValue(false), refusal.name);
            QVERIFY2(refused.value("ERRCODE").toInt() == refusal.code, refusal.name);
            QVERIFY2(senderKey() == running, refusal.name);
            QVERIFY2(senderRuns(running), refusal.name);
        }
        // A switched-off camera (set in the row alone, so that its view
        // stays) is refused before its view is touched.
        harness->db()->execUpdate("UPDATE device SET enabled = :off WHERE id = :id",
                                  {{":off", false}, {":id", camera}});
        const DTO disabled = getSdp(*owner, port, port + 1);
        harness->db()->execUpdate("UPDATE device SET enabled = :on WHERE id = :id",
                                  {{":on", true}, {":id", camera}});
        QCOMPARE(disabled.value("ERRCODE").toInt(), 9002);
        QCOMPARE(senderKey(), running);
        QVERIFY(senderRuns(running));
        // A camera id that does not exist answers as another owner's.
        const DTO missing =
            ask(*owner, "device_trGetSDP",
                DTO{{"idDevice", 987654}, {"rtpVideoPort", port}, {"rtcpVideoPort", port + 1}});
        QCOMPARE(missing.value("ERRCODE").toInt(), 9000);
    }

    // The port range's edges, one port good and the other at the edge: a
    // port out of range is refused with the running view left alone, the
    // lowest port in range is taken.
    void portRangeEdgesLeaveTheRunningViewAlone()
    {
        const quint16 port = freeUdpPortPair();
        QVERIFY(port != 0);
        QCOMPARE(getSdp(*owner, port, port + 1).value("RES").toBool(), true);
        const QString running = senderKey();
        QVERIFY(senderRuns(running));

        struct Edge
        {
            const char* name;
            int rtp, rtcp;
        };
        const QList<Edge> refused{
            {"RTCP 1023", port, 1023},
            {"RTP 1023", 1023, port + 1},
            {"RTCP 65536", port, 65536},
            {"RTP 65536", 65536, port + 1},
        };
        for (const Edge& edge : refused)
        {
            const DTO answer = getSdp(*owner, edge.rtp, edge.rtcp);
            QVERIFY2(answer.value("RES") == QJsonValue(false), edge.name);
            QVERIFY2(answer.value("ERRCODE").toInt() == 4000,
                     qPrintable(QString("%1: %2").arg(edge.name).arg(answer.value("ERRCODE").toInt())));
            QVERIFY2(senderKey() == running, edge.name);
            QVERIFY2(senderRuns(running), edge.name);
        }

        // 1024 is in range: the new view replaces the running one.
        const DTO accepted = getSdp(*owner, port, 1024);
        QVERIFY2(accepted.value("RES") == QJsonValue(true),
                 qPrintable(accepted.value("ERRCODE").toVariant().toString()));
        QCOMPARE(accepted.value("rtcpVideoPort").toInt(), 1024);
        const QString replaced = senderKey();
        QVERIFY(replaced != running);
        QVERIFY(senderRuns(replaced));
        QTRY_VERIFY_WITH_TIMEOUT(!senderRuns(running), 10000);
    }

    // A camera without a pipeline, or whose pipeline has no picture yet,
    // fails after its previous view was ended.
    void cameraWithoutAPictureFailsAfterItsViewEnded()
    {
        const quint16 port = freeUdpPortPair();
        QCOMPARE(getSdp(*owner, port, port + 1).value("RES").toBool(), true);
        const QString running = senderKey();
        QVERIFY(senderRuns(running));

        // The row names no running pipeline: 9001, the view ended and the
        // row's key cleared.
        const QString pipelineKey =
            scalar("SELECT ctxProducerKey FROM device WHERE id = :id", {{":id", camera}}).toString();
        harness->db()->execUpdate("UPDATE device SET ctxProducerKey = :k WHERE id = :id",
                                  {{":k", "{no-such-pipeline}"}, {":id", camera}});
        const DTO noPipeline = getSdp(*owner, port, port + 1);
        harness->db()->execUpdate("UPDATE device SET ctxProducerKey = :k WHERE id = :id",
                                  {{":k", pipelineKey}, {":id", camera}});
        QCOMPARE(noPipeline.value("RES").toBool(), false);
        QCOMPARE(noPipeline.value("ERRCODE").toInt(), 9001);
        QVERIFY(harness->log().contains("Failed to get ctxProducer by key. key: {no-such-pipeline}"));
        QCOMPARE(senderKey(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!senderRuns(running), 10000);

        // A camera that cannot be reached has a pipeline but no picture:
        // code 1, no key on its row, no sender left.
        const int rtspType = scalar("SELECT id FROM deviceType WHERE code = 2").toInt();
        const quint16 closed = freeTcpPort();
        const DTO created =
            ask(*owner, "device_trCreate",
                DTO{{"values", QJsonObject{{"deviceName", "unreachable"},
                                           {"rstIdDeviceType", rtspType},
                                           {"source", QString("rtsp://127.0.0.1:%1/none").arg(closed)},
                                           {"enabled", true}}}});
        QCOMPARE(created.value("RES").toBool(), true);
        const qint64 dark = created.value("entry").toObject().value("id").toVariant().toLongLong();
        const QString darkPipeline =
            scalar("SELECT ctxProducerKey FROM device WHERE id = :id", {{":id", dark}}).toString();
        QTRY_VERIFY_WITH_TIMEOUT(
            SpSingleton<ContextProducerManager>::handle()->producerByKey(darkPipeline.toStdString()), 10000);
        const int sendersBefore = consumers()->count();
        const DTO noPicture =
            ask(*owner, "device_trGetSDP",
                DTO{{"idDevice", dark}, {"rtpVideoPort", port}, {"rtcpVideoPort", port + 1}});
        QCOMPARE(noPicture.value("RES").toBool(), false);
        QCOMPARE(noPicture.value("ERRCODE").toInt(), 1);
        QVERIFY(!noPicture.value("exception_description").toString().isEmpty());
        QCOMPARE(scalar("SELECT rtpSenderConsumerKey FROM device WHERE id = :id", {{":id", dark}}).toString(),
                 QString());
        QCOMPARE(consumers()->count(), sendersBefore);
        QCOMPARE(
            ask(*owner, "device_trRemove", DTO{{"values", QJsonObject{{"id", dark}}}}).value("RES").toBool(),
            true);
    }

    // Running views are capped per user and for the server: a view beyond
    // either cap is refused (4000) and stores no sender; a new view of a
    // camera that has one replaces it and counts once.
    void liveViewsStayWithinTheirCaps()
    {
        const auto settings = SpSingleton<VexoCore::SettingsSimple>::handle();
        settings->setValue("limits/liveViewsPerUser", 2);
        settings->setValue("limits/liveViewsPerServer", 3);
        const int rtspType = scalar("SELECT id FROM deviceType WHERE code = 2").toInt();
        const auto addCamera = [&](WireTestClient& client, const QString& name)
        {
            const DTO created = ask(client, "device_trCreate",
                                    DTO{{"values", QJsonObject{{"deviceName", name},
                                                               {"rstIdDeviceType", rtspType},
                                                               {"source", rtsp.url()},
                                                               {"enabled", true}}}});
            return created.value("entry").toObject().value("id").toVariant().toLongLong();
        };
        const qint64 b = addCamera(*owner, "hall");
        const qint64 c = addCamera(*owner, "yard");
        const qint64 d = addCamera(*other, "gate");
        QVERIFY(b > 0 && c > 0 && d > 0);
        const auto view = [&](WireTestClient& client, qint64 id)
        {
            const quint16 port = freeUdpPortPair();
            return ask(client, "device_trGetSDP",
                       DTO{{"idDevice", id}, {"rtpVideoPort", port}, {"rtcpVideoPort", port + 1}});
        };
        const auto keyOf = [&](qint64 id) {
            return scalar("SELECT rtpSenderConsumerKey FROM device WHERE id = :id", {{":id", id}}).toString();
        };
        const auto refused = [](const DTO& answer)
        { return answer.value("RES") == QJsonValue(false) && answer.value("ERRCODE").toInt() == 4000; };

        QCOMPARE(view(*owner, camera).value("RES"), QJsonValue(true));
        QCOMPARE(view(*owner, b).value("RES"), QJsonValue(true));
        QVERIFY(refused(view(*owner, c)));
        QVERIFY(keyOf(c).isEmpty());
        QCOMPARE(view(*owner, camera).value("RES"), QJsonValue(true)); // replaces its view
        QCOMPARE(view(*other, d).value("RES"), QJsonValue(true));
        settings->setValue("limits/liveViewsPerUser", 5);
        QVERIFY(refused(view(*owner, c))); // the server's three run
        QVERIFY(keyOf(c).isEmpty());
        for (const qint64 id : {camera, b, d})
            QVERIFY(senderRuns(keyOf(id)));
        QCOMPARE(scalar("SELECT COUNT(*) FROM device WHERE rtpSenderConsumerKey <> ''").toInt(), 3);

        settings->setValue("limits/liveViewsPerUser", RequestWorkCaps::DefaultLiveViewsPerUser);
        settings->setValue("limits/liveViewsPerServer", RequestWorkCaps::DefaultLiveViewsPerServer);
        for (const qint64 id : {b, c})
            QCOMPARE(ask(*owner, "device_trRemove", DTO{{"values", QJsonObject{{"id", id}}}}).value("RES"),
                     QJsonValue(true));
        QCOMPARE(ask(*other, "device_trRemove", DTO{{"values", QJsonObject{{"id", d}}}}).value("RES"),
                 QJsonValue(true));
    }

    // Eight views asked at once, from eight connections of the owner (the
    // frames released together), with room for two: exactly two run and
    // are stored, each time; the count and the stored sender are one step.
    // Each round's connections end, and their views with them.
    void liveViewCapHoldsForViewsAskedAtOnce()
    {
        constexpr int Views = 8;
        constexpr int Rounds = 12;
        const auto settings = SpSingleton<VexoCore::SettingsSimple>::handle();
        const int rtspType = scalar("SELECT id FROM deviceType WHERE code = 2").toInt();
        QList<qint64> cameras;
        for (int i = 0; i < Views; ++i)
        {
            const DTO created = ask(*owner, "device_trCreate",
                                    DTO{{"values", QJsonObject{{"deviceName", QString("at once %1").arg(i)},
                                                               {"rstIdDeviceType", rtspType},
                                                               {"source", rtsp.url()},
                                                               {"enabled", true}}}});
            QVERIFY2(created.value("RES") == QJsonValue(true), created.data().constData());
            cameras << created.value("entry").toObject().value("id").toVariant().toLongLong();
        }
        // The views that run already (the first camera's) count too.
        const QString running = "SELECT COUNT(*) FROM device WHERE rtpSenderConsumerKey <> ''";
        const int runningBefore = scalar(running).toInt();
        const int ownersBefore =
            scalar(running + " AND rstIdOwner = (SELECT id FROM users WHERE sign = 'user1')").toInt();
        const int sendersBefore = consumers()->count();
        settings->setValue("limits/liveViewsPerUser", ownersBefore + 2);
        for (int round = 0; round < Rounds; ++round)
        {
            std::vector<std::unique_ptr<WireTestClient>> clients;
            std::vector<WireTestClient*> raw;
            std::vector<QList<DTO>> frames;
            for (int i = 0; i < Views; ++i)
            {
                clients.push_back(std::make_unique<WireTestClient>());
                QVERIFY(harness->signIn(*clients.back(), "user1"));
                raw.push_back(clients.back().get());
                const quint16 port = freeUdpPortPair();
                QVERIFY(port != 0);
                frames.push_back({DTO{{"FN", "device_trGetSDP"},
                                      {"idDevice", cameras[i]},
                                      {"rtpVideoPort", port},
                                      {"rtcpVideoPort", port + 1}}});
            }
            QVERIFY(SimultaneousSend::send(raw, frames));
            int taken = 0;
            int refused = 0;
            for (WireTestClient* client : raw)
            {
                DTO answer;
                QVERIFY(client->waitForFn("device_saGetSDP", &answer, 60000));
                if (answer.value("RES") == QJsonValue(true))
                    ++taken;
                else if (answer.value("ERRCODE").toInt() == 4000)
                    ++refused;
            }
            const QString at = QString("round %1: %2 taken, %3 refused, %4 stored, %5 senders")
                                   .arg(round)
                                   .arg(taken)
                                   .arg(refused)
                                   .arg(scalar(running).toInt())
                                   .arg(consumers()->count() - sendersBefore);
            QVERIFY2(taken == 2 && refused == Views - 2, qPrintable(at));
            QVERIFY2(scalar(running).toInt() == runningBefore + 2, qPrintable(at));
            clients.clear();
            QTRY_COMPARE_WITH_TIMEOUT(scalar(running).toInt(), runningBefore, 15000);
            QTRY_COMPARE_WITH_TIMEOUT(consumers()->count(), sendersBefore, 15000);
        }
        settings->setValue("limits/liveViewsPerUser", RequestWorkCaps::DefaultLiveViewsPerUser);
        for (const qint64 id : cameras)
            QCOMPARE(ask(*owner, "device_trRemove", DTO{{"values", QJsonObject{{"id", id}}}}).value("RES"),
                     QJsonValue(true));
    }

    // Forty cameras of one user asked for in one connection: the views up
    // to the user's cap all run and send to their ports, the ones past it
    // are refused in their answers (4000); no running view is ended to make
    // room for a newer one.
    void manyViewsOfOneConnectionRunOrAreRefused()
    {
        constexpr int Cameras = 40;
        constexpr int Cap = 36;
        const auto settings = SpSingleton<VexoCore::SettingsSimple>::handle();
        settings->setValue("limits/liveViewsPerUser", Cap);
        const int rtspType = scalar("SELECT id FROM deviceType WHERE code = 2").toInt();
        QList<qint64> ids{camera};
        for (int i = 1; i < Cameras; ++i)
        {
            const DTO created = ask(*owner, "device_trCreate",
                                    DTO{{"values", QJsonObject{{"deviceName", QString("cam%1").arg(i)},
                                                               {"rstIdDeviceType", rtspType},
                                                               {"source", rtsp.url()},
                                                               {"enabled", true}}}});
            QVERIFY2(created.value("RES").toBool(),
                     qPrintable(created.value("ERRCODE").toVariant().toString()));
            ids << created.value("entry").toObject().value("id").toVariant().toLongLong();
        }
        const auto keyOf = [&](qint64 id) {
            return scalar("SELECT rtpSenderConsumerKey FROM device WHERE id = :id", {{":id", id}}).toString();
        };
        // Each view's RTP port is bound here, so that its packets are seen.
        std::vector<std::unique_ptr<QUdpSocket>> ports;
        QList<DTO> answers;
        for (const qint64 id : ids)
        {
            const quint16 port = freeUdpPortPair();
            QVERIFY(port != 0);
            auto socket = std::make_unique<QUdpSocket>();
            QVERIFY(socket->bind(QHostAddress::Any, port));
            answers << ask(*owner, "device_trGetSDP",
                           DTO{{"idDevice", id}, {"rtpVideoPort", port}, {"rtcpVideoPort", port + 1}});
            ports.push_back(std::move(socket));
        }
        for (int i = 0; i < Cameras; ++i)
        {
            const DTO& answer = answers.at(i);
            if (i < Cap)
            {
                QVERIFY2(answer.value("RES") == QJsonValue(true) &&
                             !answer.value("sdpContent").toString().isEmpty(),
                         qPrintable(QString("view %1: %2").arg(i).arg(answer.value("ERRCODE").toInt())));
                continue;
            }
            QCOMPARE(answer.value("RES"), QJsonValue(false));
            QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
            QVERIFY(keyOf(ids.at(i)).isEmpty());
        }
        // Every view answered true runs: its row keeps its key, its sender
        // is there, and its port gets packets after the last request.
        for (int i = 0; i < Cap; ++i)
        {
            const QString key = keyOf(ids.at(i));
            QVERIFY2(key.startsWith('{') && senderRuns(key), qPrintable(QString("view %1").arg(i)));
            while (ports.at(i)->hasPendingDatagrams())
                ports.at(i)->receiveDatagram();
        }
        for (int i = 0; i < Cap; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(ports.at(i)->hasPendingDatagrams(),
                                      qPrintable(QString("view %1").arg(i)), 30000);
        for (int i = 0; i < Cap; ++i)
            QVERIFY(senderRuns(keyOf(ids.at(i))));

        settings->setValue("limits/liveViewsPerUser", RequestWorkCaps::DefaultLiveViewsPerUser);
        for (const qint64 id : ids.mid(1))
            QCOMPARE(ask(*owner, "device_trRemove", DTO{{"values", QJsonObject{{"id", id}}}}).value("RES"),
                     QJsonValue(true));
    }

    // The view ends with the connection that asked for it; the other
    // user's connection stays.
    void theAskingConnectionsEndEndsItsView()
    {
        const quint16 port = freeUdpPortPair();
        QCOMPARE(getSdp(*owner, port, port + 1).value("RES").toBool(), true);
        const QString key = senderKey();
        QVERIFY(senderRuns(key));
        owner->disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!senderRuns(key), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(senderKey().isEmpty(), 15000);
        QVERIFY(other->isConnected());
    }
};

QTEST_GUILESS_MAIN(TestLiveStreams)
#include "tst_liveStreams.moc"
