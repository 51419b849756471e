// The live page as a user meets it, against the real media server (a child
// process in a temporary run folder) with N cameras on RTSP test servers
// (H.264 at 25 pictures/s, one key picture a second), the client in this
// process on the display, for 1920x1080 and 640x480 and N = 1, 4 and 16 (a
// fresh server, cameras and client for each, in a child run of this
// program):
//  - start: from the login's Connect (a real click) to the first live picture
//    on a tile and to a picture on every tile, beside ffmpeg opening one
//    camera and decoding its first picture (median of three runs);
//  - CPU: the client's seconds of CPU per second with N tiles playing N
//    cameras in a grid of 16, and with the tiles hidden behind the Archive
//    tab, beside N ffmpeg decoders of the same cameras' streams running at
//    the same time (their CPU read from /proc); three rounds of a shown and
//    a hidden window each, the medians of the rounds and their ratios; and
//    how often the client's window was drawn meanwhile.
// Run under a display: xvfb-run -a bench_liveView_tiles [seconds per window]
// [WIDTHxHEIGHT:N ...] (default 10 s and every size and count above).
#include "BenchMeasure.h"
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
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
struct Config
{
    int width;
    int height;
    int cameras;
};

struct Row
{
    Config config;
    qint64 firstMs = -1;
    qint64 allMs = -1;
    double ffmpegStartMs = 0;
    double shownCpu = 0;
    double hiddenCpu = 0;
    double ffmpegCpu = 0;
    double shownPictures = 0; // per second, over every tile
    double shownRedraws = 0;  // frames of the window drawn per second, shown
    double hiddenRedraws = 0; // the same behind the Archive tab
    QString error;
};

constexpr int Fps = 25;

// The client's and the decoders' CPU seconds per second over one window.
struct Window
{
    double client = 0;
    double ffmpeg = 0;
    double pictures = 0;
    double redraws = 0; // frames of the main window drawn, per second
};

Window measureWindow(QQuickWindow* main, const std::vector<std::unique_ptr<QProcess>>& decoders,
                     double seconds)
{
    std::vector<double> decoderBefore;
    for (const auto& decoder : decoders)
        decoderBefore.push_back(processCpuSeconds(decoder->processId()));
    const qint64 picturesBefore = picturesShown(main);
    int swapped = 0;
    const QMetaObject::Connection counting =
        QObject::connect(main, &QQuickWindow::frameSwapped, [&swapped] { ++swapped; });
    const double clientBefore = PipelineBench::cpuSeconds(RUSAGE_SELF);
    QElapsedTimer window;
    window.start();
    QTest::qWait(int(seconds * 1000));
    const double measured = window.elapsed() / 1000.0;
    QObject::disconnect(counting);
    Window result;
    result.redraws = swapped / measured;
    result.client = (PipelineBench::cpuSeconds(RUSAGE_SELF) - clientBefore) / measured;
    result.pictures = (picturesShown(main) - picturesBefore) / measured;
    for (size_t i = 0; i < decoders.size(); ++i)
        result.ffmpeg += processCpuSeconds(decoders[i]->processId()) - decoderBefore[i];
    result.ffmpeg /= measured;
    return result;
}

Row measure(const Config& config, double seconds)
{
    Row row{config};
    ServerRun server;
    const quint16 port = freeTcpPort();
    server.writeSettings({{"p2pServer/port", freeTcpPort()}});
    if (!server.startQuietOn(port))
        return row.error = "the media server did not start", row;
    WireTestClient wire;
    if (!wire.signIn(port, "admin"))
        return row.error = "no sign-in at the media server", row;
    int rtspType = 0;
    for (const QJsonValue& type : wire.ask("deviceType_trGetList", DTO()).value("entries").toArray())
        if (type.toObject().value("code").toVariant().toInt() == 2)
            rtspType = type.toObject().value("id").toVariant().toInt();
    for (const QJsonValue& device : wire.ask("device_trGetList", DTO()).value("entries").toArray())
        wire.ask("device_trRemove", DTO{{"values", QJsonObject{{"id", device.toObject().value("id")}}}});

    std::vector<std::unique_ptr<RtspTestServer>> feeds;
    QStringList urls;
    const QStringList patterns{"ball", "smpte", "snow", "circular"};
    for (int i = 0; i < config.cameras; ++i)
    {
        RtspTestServer::Options options;
        options.width = config.width;
        options.height = config.height;
        options.fps = Fps;
        options.audio = false;
        options.kbps = config.width >= 1920 ? 4000 : 1000;
        options.pattern = patterns.at(i % patterns.size());
        feeds.push_back(std::make_unique<RtspTestServer>());
        if (!feeds.back()->start(options))
            return row.error = QString("camera %1: %2").arg(i).arg(feeds.back()->errorText()), row;
        urls << feeds.back()->url();
        const DTO created = wire.ask(
            "device_trCreate", DTO{{"values", QJsonObject{{"deviceName", QString("camera %1").arg(i + 1)},
                                                          {"rstIdDeviceType", rtspType},
                                                          {"source", urls.last()},
                                                          {"tileIndex", i},
                                                          {"enabled", true}}}});
        if (!created.value("RES").toBool())
            return row.error = QString("camera %1 not created").arg(i), row;
    }
    // Every camera's pipeline runs before the login: the server sends each
    // a live view (to ports nobody reads) only once it has its picture.
    {
        QElapsedTimer waited;
        waited.start();
        for (const QJsonValue& device : wire.ask("device_trGetList", DTO()).value("entries").toArray())
        {
            const quint16 rtp = freeUdpPortPair();
            while (waited.elapsed() < 60000 &&
                   !wire.ask("device_trGetSDP", DTO{{"idDevice", device.toObject().value("id")},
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
    row.ffmpegStartMs = median(ffmpegStarts);

    ShellFixture client;
    if (!client.start(server.root(), {{"server/port", port}}))
        return row.error = "the client did not start", row;
    QQuickItem* connect = ShellFixture::item(client.login, "connectButton");
    (void)QTest::qWaitForWindowExposed(client.login);
    if (!QTest::qWaitFor([&] { return connect->isEnabled(); }, 10000))
        return row.error = "the login window does not become ready", row;
    QElapsedTimer sinceConnect;
    // The click is made through the display server; the clock starts when it
    // has been sent.
    DisplayServer::click(connect);
    sinceConnect.start();
    while (sinceConnect.elapsed() < 60000 && row.allMs < 0)
    {
        int playing = 0;
        picturesShown(client.main, &playing);
        if (playing > 0 && row.firstMs < 0)
            row.firstMs = sinceConnect.elapsed();
        if (playing >= config.cameras)
            row.allMs = sinceConnect.elapsed();
        QTest::qWait(2);
    }

    // The grid of 16 tiles (4 x 4) shows every camera.
    QQuickItem* grid = ShellFixture::item(client.main, "tileGrid");
    if (grid)
        grid->setProperty("isBigMode", false);
    if (QQuickItem* button = ShellFixture::item(client.main, "layoutButton4"))
        DisplayServer::click(button);
    QTest::qWait(3000);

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
    std::vector<double> shown, hidden, ffmpeg, pictures, shownRedraws, hiddenRedraws;
    for (int round = 0; round < 3; ++round)
    {
        DisplayServer::click(ShellFixture::item(client.main, "tabDesktop"));
        QTest::qWait(1000);
        const Window onScreen = measureWindow(client.main, decoders, seconds);
        DisplayServer::click(ShellFixture::item(client.main, "tabArchive"));
        QTest::qWait(1000);
        const Window behindTab = measureWindow(client.main, decoders, seconds);
        shown.push_back(onScreen.client);
        hidden.push_back(behindTab.client);
        ffmpeg.push_back((onScreen.ffmpeg + behindTab.ffmpeg) / 2);
        pictures.push_back(onScreen.pictures);
        shownRedraws.push_back(onScreen.redraws);
        hiddenRedraws.push_back(behindTab.redraws);
    }
    row.shownCpu = median(shown);
    row.hiddenCpu = median(hidden);
    row.ffmpegCpu = median(ffmpeg);
    row.shownPictures = median(pictures);
    row.shownRedraws = median(shownRedraws);
    row.hiddenRedraws = median(hiddenRedraws);
    for (const auto& decoder : decoders)
    {
        decoder->terminate();
        if (!decoder->waitForFinished(3000))
        {
            decoder->kill();
            decoder->waitForFinished(3000);
        }
    }
    client.stop();
    for (auto& feed : feeds)
        feed->stop();
    return row;
}

// The table's row of one configuration.
QString rowText(const Row& row)
{
    const QString size = QString("%1x%2").arg(row.config.width).arg(row.config.height);
    if (!row.error.isEmpty())
        return QString("%1 %2 %3\n").arg(size, -10).arg(row.config.cameras, 3).arg(row.error);
    const double ff = row.ffmpegCpu > 0 ? row.ffmpegCpu : 1;
    return QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13\n")
        .arg(size, -10)
        .arg(row.config.cameras, 3)
        .arg(row.firstMs, 9)
        .arg(row.ffmpegStartMs, 9, 'f', 0)
        .arg(row.allMs, 7)
        .arg(row.shownCpu, 7, 'f', 3)
        .arg(row.hiddenCpu, 7, 'f', 3)
        .arg(row.ffmpegCpu, 7, 'f', 3)
        .arg(row.shownCpu / ff, 9, 'f', 2)
        .arg(row.hiddenCpu / ff, 9, 'f', 2)
        .arg(row.shownPictures, 7, 'f', 1)
        .arg(row.shownRedraws, 8, 'f', 1)
        .arg(row.hiddenRedraws, 8, 'f', 1);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // A child run for one configuration prints its row only.
    const bool rowOnly = arguments.removeAll("--row") > 0;
    const double seconds = !arguments.isEmpty() ? std::max(2.0, arguments.first().toDouble()) : 10.0;
    std::vector<Config> configs;
    for (int i = 1; i < arguments.size(); ++i)
    {
        const QStringList parts = arguments[i].split(QRegularExpression("[x:]"));
        if (parts.size() == 3)
            configs.push_back({parts[0].toInt(), parts[1].toInt(), std::clamp(parts[2].toInt(), 1, 16)});
    }
    if (configs.empty())
        for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{640, 480}})
            for (int cameras : {1, 4, 16})
                configs.push_back({width, height, cameras});
    QTextStream out(stdout);
    if (!DisplayServer::available())
    {
        out << "needs a display (xvfb-run -a) and xdotool\n";
        return 1;
    }
    if (rowOnly)
    {
        out << "ROW " << rowText(measure(configs.front(), seconds));
        return 0;
    }
    out << QString(
               "live page at %1 pictures/s; CPU in s/s, medians of 3 rounds of %2 s shown and %2 s hidden "
               "(Archive tab); redraws: frames of the window drawn per second\n")
               .arg(Fps)
               .arg(seconds, 0, 'f', 0);
    out << QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13\n")
               .arg("size", -10)
               .arg("N", 3)
               .arg("first ms", 9)
               .arg("ffmpeg ms", 9)
               .arg("all ms", 7)
               .arg("shown", 7)
               .arg("hidden", 7)
               .arg("ffmpeg", 7)
               .arg("shown/ff", 9)
               .arg("hidden/ff", 9)
               .arg("pict/s", 7)
               .arg("redraw/s", 8)
               .arg("hid.rd/s", 8);
    out.flush();
    // Each configuration in a fresh process of this program: the client
    // starts once per process.
    for (const Config& config : configs)
    {
        QProcess child;
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(),
                    {"--row", QString::number(seconds),
                     QString("%1x%2:%3").arg(config.width).arg(config.height).arg(config.cameras)});
        child.waitForFinished(-1);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n');
        const QStringList rows = lines.filter(QRegularExpression("^ROW "));
        out << (rows.isEmpty() ? QString("%1x%2 %3 no result (exit %4)\n")
                                     .arg(config.width)
                                     .arg(config.height)
                                     .arg(config.cameras, 3)
                                     .arg(child.exitCode())
                               : rows.first().mid(4) + "\n");
        out.flush();
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    out << QString("load average at the end %1 (%2 cores)\n")
               .arg(load[0], 0, 'f', 2)
               .arg(sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
