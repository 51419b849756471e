// The YouTube live stream of the media server process against an RTMP
// listener on loopback (ffmpeg -listen): the stream the owner's settings ask
// for starts again after a restart of the server, and comes back after the
// listener goes away and listens again; the settings page's answer
// ("youtubeSettings_trInfo", "liveStatus") tells streaming, trying again, and
// streaming again, in each phase; a camera switched off and on again streams
// from its new pipeline. On a pipeline two cameras share, the live output
// follows the streamed camera: it starts when that camera joins the running
// pipeline, and ends when it leaves (switched off, another source, removed)
// while the other camera goes on. An ingest that refuses the stream is told
// on the page.
#include "FreePort.h"
#include "RtmpListener.h"
#include "RtmpRefusingIngest.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "TestMedia.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
const QString StreamKey = QStringLiteral("restart-key-5c1d");
} // namespace

class TestYoutubeLiveRestart : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    static QJsonObject liveStatus(WireTestClient& wire)
    {
        return wire.ask("youtubeSettings_trInfo").value("liveStatus").toObject();
    }

    static int rtspTypeId(WireTestClient& wire)
    {
        for (const QJsonValue& row : wire.ask("deviceType_trGetList").value("entries").toArray())
            if (row.toObject().value("code").toVariant().toInt() == 2)
                return row.toObject().value("id").toVariant().toInt();
        return 0;
    }

    static bool updated(WireTestClient& wire, const QString& action, const QJsonObject& values)
    {
        return wire.ask(action, DTO{{"values", values}}).value("RES").toBool();
    }

private slots:
    void sharedPipelineFollowsTheStreamedCamera();
    void storedStreamStartsAfterARestartAndComesBack()
    {
        QVERIFY(dir.isValid());
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings({{"p2pServer/port", freeTcpPort()}});
        VERIFY_TOLD(run.startQuietOn(port), run.logTails());
        WireTestClient wire;
        QVERIFY(wire.signIn(port, "admin"));

        RtspTestServer camera;
        QVERIFY2(camera.start(RtspTestServer::Options::small()), qPrintable(camera.errorText()));
        int rtspType = 0;
        for (const QJsonValue& row : wire.ask("deviceType_trGetList").value("entries").toArray())
            if (row.toObject().value("code").toVariant().toInt() == 2)
                rtspType = row.toObject().value("id").toVariant().toInt();
        QVERIFY(rtspType > 0);
        const DTO created =
            wire.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", "porch"},
                                                                   {"rstIdDeviceType", rtspType},
                                                                   {"source", camera.url()},
                                                                   {"enabled", true}}}});
        QVERIFY2(created.value("RES").toBool(), created.data().constData());
        const qint64 id = created.value("entry").toObject().value("id").toVariant().toLongLong();

        // Streaming is switched on while an ingest listens.
        const quint16 ingest = freeTcpPort();
        auto listener = std::make_unique<RtmpListener>(dir.filePath("first.flv"), "live2", StreamKey, ingest);
        QVERIFY(listener->listening());
        const DTO updated = wire.ask(
            "youtubeSettings_trUpdate",
            DTO{{"values", QJsonObject{{"isStreamDeviceOnYoutube", true},
                                       {"rstIDStreamDevice", double(id)},
                                       {"serverURL", QString("rtmp://127.0.0.1:%1/live2").arg(ingest)},
                                       {"streamKey", StreamKey}}}});
        QVERIFY2(updated.value("RES").toBool(), updated.data().constData());
        TRY_VERIFY_TOLD(listener->received() > 20000, run.logTails(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(liveStatus(wire), (QJsonObject{{"state", "streaming"}}), 20000);

        // The server stops and starts again: the stored stream reaches a new
        // listener by itself.
        wire.disconnect();
        QCOMPARE(run.stop(SIGTERM), 0);
        listener = std::make_unique<RtmpListener>(dir.filePath("restarted.flv"), "live2", StreamKey, ingest);
        QVERIFY(listener->listening());
        run.start();
        QVERIFY(ServerRun::waitListening(port));
        QVERIFY(wire.signIn(port, "admin"));
        TRY_VERIFY_TOLD(listener->received() > 20000, run.logTails(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(liveStatus(wire), (QJsonObject{{"state", "streaming"}}), 20000);

        // The ingest goes away: the page reads that the stream is tried
        // again, and once the ingest listens again it streams again.
        listener->kill();
        QJsonObject status;
        QTRY_COMPARE_WITH_TIMEOUT((status = liveStatus(wire)).value("state").toString(), QString("retrying"),
                                  30000);
        QCOMPARE(status.value("reason").toString(), QString("the ingest server does not take data"));
        QVERIFY(status.value("retryInMs").toInt() >= 2000 && status.value("retryInMs").toInt() <= 60000);
        listener = std::make_unique<RtmpListener>(dir.filePath("back.flv"), "live2", StreamKey, ingest);
        QVERIFY(listener->listening());
        TRY_VERIFY_TOLD(listener->received() > 20000, run.logTails(), 90000);
        QTRY_COMPARE_WITH_TIMEOUT(liveStatus(wire), (QJsonObject{{"state", "streaming"}}), 20000);

        // The loss is logged once, and so is the return; never the key.
        const QStringList lines = run.mainLogMessages();
        QCOMPARE(lines.filter("YouTube stream stopped").size(), 1);
        QCOMPARE(lines.filter("YouTube stream is back").size(), 1);
        QVERIFY(lines.filter(StreamKey).isEmpty());

        // The camera switched off ends its pipeline and the stream; switched
        // on again, its new pipeline streams again.
        QVERIFY(wire.ask("device_trUpdate", DTO{{"values", QJsonObject{{"id", id}, {"enabled", false}}}})
                    .value("RES")
                    .toBool());
        QTRY_COMPARE_WITH_TIMEOUT(
            liveStatus(wire), (QJsonObject{{"state", "stopped"}, {"reason", "the camera is switched off"}}),
            20000);
        listener = std::make_unique<RtmpListener>(dir.filePath("again.flv"), "live2", StreamKey, ingest);
        QVERIFY(listener->listening());
        QVERIFY(wire.ask("device_trUpdate", DTO{{"values", QJsonObject{{"id", id}, {"enabled", true}}}})
                    .value("RES")
                    .toBool());
        TRY_VERIFY_TOLD(listener->received() > 20000, run.logTails(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(liveStatus(wire), (QJsonObject{{"state", "streaming"}}), 20000);

        // Switched off: the page reads "off".
        QVERIFY(wire.ask("youtubeSettings_trUpdate",
                         DTO{{"values", QJsonObject{{"isStreamDeviceOnYoutube", false}}}})
                    .value("RES")
                    .toBool());
        QCOMPARE(liveStatus(wire), (QJsonObject{{"state", "off"}}));
        wire.disconnect();
        QCOMPARE(run.stop(SIGTERM), 0);
    }
};

void TestYoutubeLiveRestart::sharedPipelineFollowsTheStreamedCamera()
{
    QVERIFY(dir.isValid());
    ServerRun run;
    QVERIFY(run.valid());
    const quint16 port = freeTcpPort();
    run.writeSettings({{"p2pServer/port", freeTcpPort()}});
    VERIFY_TOLD(run.startQuietOn(port), run.logTails());
    WireTestClient wire;
    QVERIFY(wire.signIn(port, "admin"));
    RtspTestServer camera;
    QVERIFY2(camera.start(RtspTestServer::Options::small()), qPrintable(camera.errorText()));
    const int rtspType = rtspTypeId(wire);
    QVERIFY(rtspType > 0);
    const auto create = [&](const QString& name, bool enabled)
    {
        const DTO created =
            wire.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", name},
                                                                   {"rstIdDeviceType", rtspType},
                                                                   {"source", camera.url()},
                                                                   {"enabled", enabled}}}});
        return created.value("entry").toObject().value("id").toVariant().toLongLong();
    };
    // C1 runs the pipeline; C0, of the same source and switched off, is the
    // camera streamed.
    const qint64 c1 = create("yard", true);
    const qint64 c0 = create("gate", false);
    QVERIFY(c1 > 1 && c0 > 1);
    const quint16 ingest = freeTcpPort();
    const QString serverUrl = QString("rtmp://127.0.0.1:%1/live2").arg(ingest);
    auto listener = std::make_unique<RtmpListener>(dir.filePath("shared1.flv"), "live2", StreamKey, ingest);
    QVERIFY(listener->listening());
    QVERIFY(updated(wire, "youtubeSettings_trUpdate",
                    QJsonObject{{"isStreamDeviceOnYoutube", true},
                                {"rstIDStreamDevice", double(c0)},
                                {"serverURL", serverUrl},
                                {"streamKey", StreamKey}}));
    const QJsonObject switchedOff{{"state", "stopped"}, {"reason", "the camera is switched off"}};
    QCOMPARE(liveStatus(wire), switchedOff);

    // C0 joins the running pipeline: its stream starts.
    QVERIFY(updated(wire, "device_trUpdate", QJsonObject{{"id", c0}, {"enabled", true}}));
    QTRY_COMPARE_WITH_TIMEOUT(liveStatus(wire), (QJsonObject{{"state", "streaming"}}), 10000);
    TRY_VERIFY_TOLD(listener->received() > 20000, run.logTails(), 60000);

    // C0 switched off while C1 goes on: the stream ends, and the page says so.
    QVERIFY(updated(wire, "device_trUpdate", QJsonObject{{"id", c0}, {"enabled", false}}));
    QVERIFY2(listener->endsWithin(5000), "the ingest still receives");
    QCOMPARE(liveStatus(wire), switchedOff);

    // Back on, then given another source: the stream leaves the pipeline with
    // it and waits for the new source's picture.
    listener = std::make_unique<RtmpListener>(dir.filePath("shared2.flv"), "live2", StreamKey, ingest);
    QVERIFY(listener->listening());
    QVERIFY(updated(wire, "device_trUpdate", QJsonObject{{"id", c0}, {"enabled", true}}));
    QTRY_COMPARE_WITH_TIMEOUT(liveStatus(wire), (QJsonObject{{"state", "streaming"}}), 10000);
    const QString nowhere = QString("rtsp://127.0.0.1:%1/none").arg(freeTcpPort());
    QVERIFY(updated(wire, "device_trUpdate", QJsonObject{{"id", c0}, {"source", nowhere}}));
    QVERIFY2(listener->endsWithin(5000), "the ingest still receives");
    QCOMPARE(liveStatus(wire).value("state").toString(), QString("retrying"));

    // Back on the shared source, streamed to an ingest that refuses the
    // stream: the page tells its answer, and how often it is asked again.
    listener = std::make_unique<RtmpListener>(dir.filePath("shared3.flv"), "live2", StreamKey, ingest);
    QVERIFY(listener->listening());
    QVERIFY(updated(wire, "device_trUpdate", QJsonObject{{"id", c0}, {"source", camera.url()}}));
    QTRY_COMPARE_WITH_TIMEOUT(liveStatus(wire), (QJsonObject{{"state", "streaming"}}), 10000);
    RtmpRefusingIngest refusing;
    QVERIFY(refusing.listening());
    QVERIFY(updated(wire, "youtubeSettings_trUpdate", QJsonObject{{"serverURL", refusing.serverUrl()}}));
    QVERIFY2(listener->endsWithin(5000), "the ingest still receives");
    QTRY_COMPARE_WITH_TIMEOUT(liveStatus(wire),
                              (QJsonObject{{"state", "stopped"},
                                           {"reason", "the ingest server refused the stream"},
                                           {"retryInMs", 60000}}),
                              20000);
    QVERIFY(refusing.refusedPublishes() >= 1);

    // Streamed again, then removed: the stream goes with the camera.
    listener = std::make_unique<RtmpListener>(dir.filePath("shared4.flv"), "live2", StreamKey, ingest);
    QVERIFY(listener->listening());
    QVERIFY(updated(wire, "youtubeSettings_trUpdate", QJsonObject{{"serverURL", serverUrl}}));
    QTRY_COMPARE_WITH_TIMEOUT(liveStatus(wire), (QJsonObject{{"state", "streaming"}}), 10000);
    QVERIFY(updated(wire, "device_trRemove", QJsonObject{{"id", c0}}));
    QVERIFY2(listener->endsWithin(5000), "the ingest still receives");
    QCOMPARE(liveStatus(wire), (QJsonObject{{"state", "stopped"}, {"reason", "no camera is chosen"}}));
    QVERIFY(run.mainLogMessages().filter(StreamKey).isEmpty());
    wire.disconnect();
    QCOMPARE(run.stop(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(TestYoutubeLiveRestart)
#include "tst_youtubeLiveRestart.moc"
