// The live page as a user meets it, against the real media server (a child
// process in a temporary run folder) with N cameras on RTSP test servers
// (320x240, 10 pictures/s, H.264, one key picture a second), the client in
// this process on the display:
//  - start: from the login's Connect (a real click) to the first live picture
//    on a tile and to a picture on every tile, beside ffmpeg opening one
//    camera and decoding its first picture (median of three runs);
//  - CPU: the client's seconds of CPU per second with N tiles playing N
//    cameras in a grid of 16, beside N ffmpeg decoders of the same cameras'
//    streams running at the same time (their CPU read from /proc).
// Run under a display: xvfb-run -a bench_liveView_tiles [cameras] [seconds]
#include "BenchMeasure.h"
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>
#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// User and system CPU seconds of a running process, from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis: 14th and 15th overall.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The live players of the client's pool.
QList<QObject*> players(QQuickWindow* main)
{
    QList<QObject*> found;
    QObject* globals = main->findChild<QObject*>("globalObjects");
    QObject* pool = globals ? globals->property("mediaPlayerContainer").value<QObject*>() : nullptr;
    if (!pool)
        return found;
    for (const QVariant& player : pool->property("mediaPlayers").toList())
        if (QObject* object = player.value<QObject*>())
            found << object;
    return found;
}

qint64 picturesShown(QQuickWindow* main, int* playing = nullptr)
{
    qint64 sum = 0;
    int withPictures = 0;
    for (QObject* player : players(main))
    {
        const int frames = player->property("frameCount").toInt();
        sum += frames;
        withPictures += frames > 0 ? 1 : 0;
    }
    if (playing)
        *playing = withPictures;
    return sum;
}

// ffmpeg from its start to the first decoded picture of the camera.
double ffmpegFirstPictureMs(const QString& url)
{
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin",  "-v",         "error",    "-rtsp_transport",
                            "tcp",       "-fflags",    "nobuffer", "-flags",
                            "low_delay", "-probesize", "32768",    "-analyzeduration",
                            "0",         "-i",         url,        "-an",
                            "-frames:v", "1",          "-f",       "null",
                            "-"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return -1;
    return timer.elapsed();
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const int cameras = argc > 1 ? std::clamp(QString(argv[1]).toInt(), 1, 16) : 16;
    const double seconds = argc > 2 ? QString(argv[2]).toDouble() : 20.0;
    QTextStream out(stdout);
    if (!DisplayServer::available())
    {
        out << "needs a display (xvfb-run -a) and xdotool\n";
        return 1;
    }

    ServerRun server;
    const quint16 port = freeTcpPort();
    server.writeSettings({{"p2pServer/port", freeTcpPort()}});
    if (!server.startQuietOn(port))
    {
        out << "the media server did not start\n";
        return 1;
    }
    WireTestClient wire;
    if (!wire.signIn(port, "admin"))
    {
        out << "no sign-in at the media server\n";
        return 1;
    }
    int rtspType = 0;
    for (const QJsonValue& row : wire.ask("deviceType_trGetList", DTO()).value("entries").toArray())
        if (row.toObject().value("code").toVariant().toInt() == 2)
            rtspType = row.toObject().value("id").toVariant().toInt();
    for (const QJsonValue& row : wire.ask("device_trGetList", DTO()).value("entries").toArray())
        wire.ask("device_trRemove", DTO{{"values", QJsonObject{{"id", row.toObject().value("id")}}}});

    std::vector<std::unique_ptr<RtspTestServer>> feeds;
    QStringList urls;
    const QStringList patterns{"ball", "smpte", "snow", "circular"};
    for (int i = 0; i < cameras; ++i)
    {
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        options.kbps = 500;
        options.pattern = patterns.at(i % patterns.size());
        feeds.push_back(std::make_unique<RtspTestServer>());
        if (!feeds.back()->start(options))
        {
            out << "camera " << i << ": " << feeds.back()->errorText() << "\n";
            return 1;
        }
        urls << feeds.back()->url();
        const DTO created = wire.ask(
            "device_trCreate", DTO{{"values", QJsonObject{{"deviceName", QString("camera %1").arg(i + 1)},
                                                          {"rstIdDeviceType", rtspType},
                                                          {"source", urls.last()},
                                                          {"tileIndex", i},
                                                          {"enabled", true}}}});
        if (!created.value("RES").toBool())
        {
            out << "camera " << i << " not created\n";
            return 1;
        }
    }
    // Every camera's pipeline runs before the login: the server sends each
    // a live view (to ports nobody reads) only once it has its picture.
    {
        QElapsedTimer waited;
        waited.start();
        for (const QJsonValue& row : wire.ask("device_trGetList", DTO()).value("entries").toArray())
        {
            const quint16 rtp = freeUdpPortPair();
            while (waited.elapsed() < 60000 &&
                   !wire.ask("device_trGetSDP", DTO{{"idDevice", row.toObject().value("id")},
                                                    {"rtpVideoPort", rtp},
                                                    {"rtcpVideoPort", rtp + 1}})
                        .value("RES")
                        .toBool())
                QTest::qWait(200);
        }
        wire.disconnect();
    }

    // ffmpeg's way to a first picture of the first camera.
    std::vector<double> ffmpegStarts;
    for (int run = 0; run < 3; ++run)
        ffmpegStarts.push_back(ffmpegFirstPictureMs(urls.first()));

    ShellFixture client;
    if (!client.start(server.root(), {{"server/port", port}}))
    {
        out << "the client did not start\n";
        return 1;
    }
    QQuickItem* connect = ShellFixture::item(client.login, "connectButton");
    (void)QTest::qWaitForWindowExposed(client.login);
    if (!QTest::qWaitFor([&] { return connect->isEnabled(); }, 10000))
    {
        out << "the login window does not become ready\n";
        return 1;
    }
    QElapsedTimer sinceConnect;
    // The click is made through the display server; the clock starts when it
    // has been sent.
    DisplayServer::click(connect);
    sinceConnect.start();
    qint64 firstMs = -1;
    qint64 allMs = -1;
    while (sinceConnect.elapsed() < 60000 && allMs < 0)
    {
        int playing = 0;
        picturesShown(client.main, &playing);
        if (playing > 0 && firstMs < 0)
            firstMs = sinceConnect.elapsed();
        if (playing >= cameras)
            allMs = sinceConnect.elapsed();
        QTest::qWait(2);
    }

    // The grid of 16 tiles (4 x 4) shows every camera.
    QQuickItem* grid = ShellFixture::item(client.main, "tileGrid");
    if (grid)
        grid->setProperty("isBigMode", false);
    if (QQuickItem* button = ShellFixture::item(client.main, "layoutButton4"))
        DisplayServer::click(button);
    QTest::qWait(3000);
    const int cells = grid ? grid->property("cells").toList().size() : 0;

    // The client and N ffmpeg decoders of the same streams, side by side.
    std::vector<std::unique_ptr<QProcess>> decoders;
    for (const QString& url : urls)
    {
        decoders.push_back(std::make_unique<QProcess>());
        decoders.back()->start("ffmpeg", {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url,
                                          "-an", "-f", "null", "-"});
        decoders.back()->waitForStarted();
    }
    QTest::qWait(3000); // the decoders reach their first key picture
    std::vector<double> decoderBefore;
    for (const auto& decoder : decoders)
        decoderBefore.push_back(processCpuSeconds(decoder->processId()));
    const qint64 picturesBefore = picturesShown(client.main);
    const double clientBefore = PipelineBench::cpuSeconds(RUSAGE_SELF);
    double loadBefore[3] = {0, 0, 0};
    getloadavg(loadBefore, 3);
    QElapsedTimer window;
    window.start();
    QTest::qWait(int(seconds * 1000));
    const double measured = window.elapsed() / 1000.0;
    const double clientCpu = (PipelineBench::cpuSeconds(RUSAGE_SELF) - clientBefore) / measured;
    const qint64 pictures = picturesShown(client.main) - picturesBefore;
    double ffmpegCpu = 0;
    int decodersRunning = 0;
    for (size_t i = 0; i < decoders.size(); ++i)
    {
        if (decoders[i]->state() == QProcess::Running)
            ++decodersRunning;
        ffmpegCpu += processCpuSeconds(decoders[i]->processId()) - decoderBefore[i];
    }
    ffmpegCpu /= measured;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    for (const auto& decoder : decoders)
    {
        decoder->terminate();
        if (!decoder->waitForFinished(3000))
        {
            decoder->kill();
            decoder->waitForFinished(3000);
        }
    }

    out << QString("live page: %1 cameras 320x240 at 10/s, %2 s measured, %3 cells shown\n")
               .arg(cameras)
               .arg(measured, 0, 'f', 1)
               .arg(cells);
    out << QString("start to picture        %1 %2\n").arg("client ms", 12).arg("ffmpeg ms", 12);
    out << QString("first tile              %1 %2\n").arg(firstMs, 12).arg(median(ffmpegStarts), 12, 'f', 0);
    out << QString("every tile              %1\n").arg(allMs, 12);
    out << QString("ratio first tile / ffmpeg: %1\n")
               .arg(median(ffmpegStarts) > 0 ? firstMs / median(ffmpegStarts) : 0, 0, 'f', 2);
    out << QString("CPU s/s                 %1 %2\n").arg("client", 12).arg("ffmpeg xN", 12);
    out << QString("%1 tiles / decoders     %2 %3\n")
               .arg(cameras, 2)
               .arg(clientCpu, 12, 'f', 3)
               .arg(ffmpegCpu, 12, 'f', 3);
    out << QString("ratio client / ffmpeg: CPU %1 (pictures shown %2 of %3 sent; decoders running %4)\n")
               .arg(ffmpegCpu > 0 ? clientCpu / ffmpegCpu : 0, 0, 'f', 2)
               .arg(pictures)
               .arg(qint64(measured * 10 * cameras))
               .arg(decodersRunning);
    out << QString("load average before %1, after %2 (%3 cores)\n")
               .arg(loadBefore[0], 0, 'f', 2)
               .arg(load[0], 0, 'f', 2)
               .arg(sysconf(_SC_NPROCESSORS_ONLN));
    out.flush();
    client.stop();
    for (auto& feed : feeds)
        feed->stop();
    return 0;
}
