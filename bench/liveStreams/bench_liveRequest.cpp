// Live views over loopback, through the test harness's real server and the
// camera's running pipeline (test RTSP camera, 640x360 at 25 fps), against
// ffmpeg relaying the same RTSP camera to RTP (stream copy), both reading the
// camera through the same probing proxy (NalDelayProbe):
// - start: the time from a "trGetSDP" request to the first RTP datagram on
//   the requested port, against the time from starting ffmpeg to its first
//   datagram. The server's side starts from a running pipeline, ffmpeg's from
//   nothing: that difference is the point of a shared pipeline.
// - glass-to-glass delay: for every H.264 slice of the stream, the time from
//   its arrival from the camera to its departure as RTP on the viewer's port,
//   over a few seconds of a running view (the first seconds of each round
//   skipped, so ffmpeg's stream probing does not count).
// The two sides are measured in turns in the same run; p50 and p99 of each
// and their ratios are printed.
// Usage: bench_liveRequest [start rounds, default 30] [delay rounds, default 3]
//                          [seconds per delay round, default 8]
#include "FreePort.h"
#include "NalDelayProbe.h"
#include "RtspTestServer.h"
#include "ServerHarness.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <vector>

using VexoCore::DTO;

namespace
{
constexpr int FirstPacketWaitMs = 20000;
constexpr qint64 DelayWarmUpMs = 3000;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * v.size()))];
}

// Milliseconds since the timer's start at the first datagram; -1 on time-out.
double firstDatagramMs(QUdpSocket& socket, const QElapsedTimer& since)
{
    while (since.elapsed() < FirstPacketWaitMs)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (socket.hasPendingDatagrams() || socket.waitForReadyRead(2))
            return since.nsecsElapsed() / 1e6;
    }
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int delayRounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const int delaySeconds = argc > 3 ? std::max(1, atoi(argv[3])) : 8;

    ServerHarness harness;
    QString why;
    if (!harness.start(&why))
    {
        std::fprintf(stderr, "harness failed: %s\n", qPrintable(why));
        return 1;
    }
    WireTestClient client;
    if (!harness.signIn(client, "user1"))
    {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    PipelineTest::RtspTestServer rtsp;
    PipelineTest::RtspTestServer::Options options;
    options.width = 640;
    options.height = 360;
    options.fps = 25;
    options.audio = false;
    if (!rtsp.start(options))
    {
        std::fprintf(stderr, "RTSP camera failed: %s\n", qPrintable(rtsp.errorText()));
        return 1;
    }

    LiveBench::NalDelayProbe probe(quint16(rtsp.port()), DelayWarmUpMs);
    if (probe.proxyPort() == 0)
    {
        std::fprintf(stderr, "probing proxy does not listen\n");
        return 1;
    }
    const QString cameraUrl =
        QString(rtsp.url()).replace(QString(":%1/").arg(rtsp.port()), QString(":%1/").arg(probe.proxyPort()));

    QSqlQuery type = harness.db()->execSelect("SELECT id FROM deviceType WHERE code = 2", {});
    const int rtspType = type.next() ? type.value(0).toInt() : 0;
    client.send(DTO{{"FN", "device_trCreate"},
                    {"values", QJsonObject{{"deviceName", "bench"},
                                           {"rstIdDeviceType", rtspType},
                                           {"source", cameraUrl},
                                           {"enabled", true}}}});
    DTO created;
    if (!client.waitForFn("device_saCreate", &created) || !created.value("RES").toBool())
    {
        std::fprintf(stderr, "camera not created\n");
        return 1;
    }
    const qint64 camera = created.value("entry").toObject().value("id").toVariant().toLongLong();
    QSqlQuery keyRow =
        harness.db()->execSelect("SELECT ctxProducerKey FROM device WHERE id = :id", {{":id", camera}});
    const std::string pipelineKey = keyRow.next() ? keyRow.value(0).toString().toStdString() : std::string();
    auto pipelines = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    QElapsedTimer ready;
    ready.start();
    while (ready.elapsed() < 30000 && (!pipelines->producerByKey(pipelineKey) ||
                                       pipelines->producerByKey(pipelineKey)->outputParams().isNull()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    std::vector<double> server, ffmpeg;
    int serverMissed = 0, ffmpegMissed = 0;
    for (int round = 0; round < rounds; ++round)
    {
        {
            const quint16 port = freeUdpPortPair();
            QUdpSocket socket;
            socket.bind(QHostAddress::LocalHost, port);
            QElapsedTimer since;
            since.start();
            client.send(DTO{{"FN", "device_trGetSDP"},
                            {"idDevice", camera},
                            {"rtpVideoPort", port},
                            {"rtcpVideoPort", port + 1}});
            DTO answer;
            const bool answered =
                client.waitForFn("device_saGetSDP", &answer) && answer.value("RES").toBool();
            const double ms = answered ? firstDatagramMs(socket, since) : -1;
            if (ms < 0)
                ++serverMissed;
            else
                server.push_back(ms);
        }
        {
            const quint16 port = freeUdpPortPair();
            QUdpSocket socket;
            socket.bind(QHostAddress::LocalHost, port);
            QProcess relay;
            QElapsedTimer since;
            since.start();
            relay.start("ffmpeg",
                        {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", cameraUrl, "-an", "-c",
                         "copy", "-f", "rtp", QString("rtp://127.0.0.1:%1?pkt_size=512").arg(port)});
            const double ms = relay.waitForStarted(10000) ? firstDatagramMs(socket, since) : -1;
            relay.kill();
            relay.waitForFinished(10000);
            if (ms < 0)
                ++ffmpegMissed;
            else
                ffmpeg.push_back(ms);
        }
    }

    // Glass-to-glass: a running view of each side in turns; the server's
    // view is ended before ffmpeg's round.
    std::vector<double> serverDelay, ffmpegDelay;
    int serverUnmatched = 0, ffmpegUnmatched = 0;
    const auto waitSeconds = [](int seconds)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < seconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    const auto keep = [](std::vector<double>& all, const std::vector<double>& round)
    { all.insert(all.end(), round.begin(), round.end()); };
    for (int round = 0; round < delayRounds; ++round)
    {
        {
            const quint16 port = freeUdpPortPair();
            probe.startRound(port);
            client.send(DTO{{"FN", "device_trGetSDP"},
                            {"idDevice", camera},
                            {"rtpVideoPort", port},
                            {"rtcpVideoPort", port + 1}});
            DTO answer;
            client.waitForFn("device_saGetSDP", &answer);
            waitSeconds(delaySeconds);
            int unmatched = 0;
            keep(serverDelay, probe.endRound(&unmatched));
            serverUnmatched += unmatched;
            QSqlQuery row = harness.db()->execSelect("SELECT rtpSenderConsumerKey FROM device WHERE id = :id",
                                                     {{":id", camera}});
            if (row.next())
                emit SpSingleton<VexoStreamer::ConsumerManager>::handle()->eraseByKeySignal(
                    row.value(0).toString());
        }
        {
            const quint16 port = freeUdpPortPair();
            probe.startRound(port);
            QProcess relay;
            relay.start("ffmpeg",
                        {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", cameraUrl, "-an", "-c",
                         "copy", "-f", "rtp", QString("rtp://127.0.0.1:%1?pkt_size=1200").arg(port)});
            relay.waitForStarted(10000);
            waitSeconds(delaySeconds);
            int unmatched = 0;
            keep(ffmpegDelay, probe.endRound(&unmatched));
            ffmpegUnmatched += unmatched;
            relay.kill();
            relay.waitForFinished(10000);
        }
    }

    std::printf("Live view start: request to first RTP datagram (ms), %d rounds in turns\n", rounds);
    std::printf("%-28s %10s %10s %8s\n", "", "p50", "p99", "missed");
    std::printf("%-28s %10.1f %10.1f %8d\n", "server (trGetSDP)", percentile(server, 0.5),
                percentile(server, 0.99), serverMissed);
    std::printf("%-28s %10.1f %10.1f %8d\n", "ffmpeg RTSP -> RTP", percentile(ffmpeg, 0.5),
                percentile(ffmpeg, 0.99), ffmpegMissed);
    const double p50 = percentile(ffmpeg, 0.5), p99 = percentile(ffmpeg, 0.99);
    std::printf("%-28s %10.3f %10.3f\n", "ratio server / ffmpeg",
                p50 > 0 ? percentile(server, 0.5) / p50 : 0.0,
                p99 > 0 ? percentile(server, 0.99) / p99 : 0.0);
    std::printf("\nGlass-to-glass delay: H.264 slice from the camera -> RTP out (ms), %d rounds of %d s "
                "in turns (first %lld ms of each skipped)\n",
                delayRounds, delaySeconds, static_cast<long long>(DelayWarmUpMs));
    std::printf("%-28s %10s %10s %8s %10s\n", "", "p50", "p99", "slices", "unmatched");
    std::printf("%-28s %10.2f %10.2f %8zu %10d\n", "server (trGetSDP)", percentile(serverDelay, 0.5),
                percentile(serverDelay, 0.99), serverDelay.size(), serverUnmatched);
    std::printf("%-28s %10.2f %10.2f %8zu %10d\n", "ffmpeg RTSP -> RTP", percentile(ffmpegDelay, 0.5),
                percentile(ffmpegDelay, 0.99), ffmpegDelay.size(), ffmpegUnmatched);
    const double d50 = percentile(ffmpegDelay, 0.5), d99 = percentile(ffmpegDelay, 0.99);
    std::printf("%-28s %10.3f %10.3f\n", "ratio server / ffmpeg",
                d50 > 0 ? percentile(serverDelay, 0.5) / d50 : 0.0,
                d99 > 0 ? percentile(serverDelay, 0.99) / d99 : 0.0);
    return 0;
}
