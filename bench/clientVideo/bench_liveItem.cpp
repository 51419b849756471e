// One video item playing a 1080p25 live H.264 RTP stream described by an SDP
// file, beside the ffmpeg program decoding the same stream, in one run:
//  - CPU: seconds of CPU per second of stream (the item: this process's
//    threads apart from the packet sender; ffmpeg: the child process);
//  - delay: from the first RTP packet of a picture leaving the sender to
//    that picture on screen (the item: the window's frame swap after the
//    picture arrived; ffmpeg: the decoded picture read from its output).
// Pictures carry their number as the grey level of a 64x64 block at the top
// left, so each shown picture is matched with its send time. The stream is
// recorded once from ffmpeg's RTP muxer and replayed, paced by the RTP time
// stamps, from a thread of this program, so both runs get the same packets.
// Run under a display: xvfb-run -a bench_clientVideo_liveItem [seconds]
#include "BenchMeasure.h"
#include "FreePort.h"

#include "vexoDMC/Bootstrap.h"
#include "vexoDMC/qmlvlc/VlcPlayer.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kModulo = 50;

struct RtpPacket
{
    QByteArray bytes;
    quint32 timestamp = 0;
};

quint32 rtpTimestamp(const QByteArray& packet)
{
    const auto* p = reinterpret_cast<const unsigned char*>(packet.constData());
    return (quint32(p[4]) << 24) | (quint32(p[5]) << 16) | (quint32(p[6]) << 8) | quint32(p[7]);
}

// The picture number (modulo kModulo) from the grey level of the block: the
// luma 20 + 4 n of the stream, seen after the conversion to full range.
int pictureNumber(double grey)
{
    const double luma = grey * 219.0 / 255.0 + 16.0;
    const int n = static_cast<int>(std::lround((luma - 20.0) / 4.0));
    return ((n % kModulo) + kModulo) % kModulo;
}

// The block is 64 pixels of 1920; the item may get smaller pictures.
double meanGreyOfBlock(const QImage& image)
{
    const int block = 64 * image.width() / 1920;
    if (block < 8 || image.height() < block)
        return -1;
    double sum = 0;
    int count = 0;
    for (int y = block / 4; y < block * 3 / 4; ++y)
        for (int x = block / 4; x < block * 3 / 4; ++x)
        {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    return sum / count;
}

double cpuThreadSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Replays recorded RTP packets to 127.0.0.1:port, paced by their time
// stamps, and notes when each picture's first packet left.
class Replayer
{
public:
    Replayer(const std::vector<RtpPacket>& packets, quint16 port) : m_packets(packets), m_port(port) {}

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    double cpuSeconds() const { return m_cpu; }

    // The send time of the latest picture sent whose number modulo kModulo
    // is n; false when none was.
    bool sendTimeOf(int n, Clock::time_point* when) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = static_cast<int>(m_sent.size()) - 1; i >= 0; --i)
            if (i % kModulo == n)
            {
                *when = m_sent[static_cast<size_t>(i)];
                return true;
            }
        return false;
    }

private:
    void run()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const quint32 first = m_packets.front().timestamp;
        const Clock::time_point start = Clock::now();
        quint32 last = first - 1;
        for (const RtpPacket& packet : m_packets)
        {
            const qint64 ticks = static_cast<qint32>(packet.timestamp - first);
            std::this_thread::sleep_until(start + std::chrono::microseconds(ticks * 100 / 9));
            if (packet.timestamp != last)
            {
                last = packet.timestamp;
                const std::lock_guard<std::mutex> lock(m_mutex);
                const size_t number = static_cast<size_t>(ticks / 3600);
                if (m_sent.size() <= number)
                    m_sent.resize(number + 1, Clock::now());
                m_sent[number] = Clock::now();
            }
            ::sendto(fd, packet.bytes.constData(), static_cast<size_t>(packet.bytes.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
        ::close(fd);
        m_cpu = cpuThreadSeconds();
        m_done = true;
    }

    const std::vector<RtpPacket>& m_packets;
    quint16 m_port;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_sent;
    std::atomic<bool> m_done{false};
    std::atomic<double> m_cpu{0};
};

struct Result
{
    double cpuPerSecond = 0;
    double medianDelayMs = 0;
    int pictures = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Result runItem(const std::vector<RtpPacket>& packets, const QString& sdpTemplate, const QString& folder,
               double seconds)
{
    const quint16 port = freeUdpPortPair();
    const QString sdpPath = folder + "/item.sdp";
    QFile sdp(sdpPath);
    sdp.open(QIODevice::WriteOnly);
    sdp.write(sdpTemplate.arg(port).toLatin1());
    sdp.close();

    QFile scene(folder + "/scene.qml");
    scene.open(QIODevice::WriteOnly);
    scene.write(
        "import QtQuick 2.15\nimport QmlVlc 0.1\nRectangle { width: 960; height: 540; color: 'black'\n"
        "  VlcPlayer { id: player; objectName: 'player' }\n"
        "  VlcVideoSurface { anchors.fill: parent; source: player } }\n");
    scene.close();
    QQuickView view;
    view.setSource(QUrl::fromLocalFile(scene.fileName()));
    view.show();
    auto* player = view.rootObject()->findChild<QmlVlc::VlcPlayer*>("player");

    Replayer replayer(packets, port);
    std::vector<double> delays;
    bool newPicture = false;
    QObject::connect(player, &QmlVlc::VlcPlayer::frameReady, [&] { newPicture = true; });
    QObject::connect(&view, &QQuickWindow::frameSwapped,
                     [&]
                     {
                         if (!newPicture)
                             return;
                         newPicture = false;
                         const double grey = meanGreyOfBlock(player->currentFrame());
                         Clock::time_point sent;
                         if (grey >= 0 && replayer.sendTimeOf(pictureNumber(grey), &sent))
                             delays.push_back(
                                 std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                     });

    player->play(QUrl::fromLocalFile(sdpPath).toString());
    QCoreApplication::processEvents();
    const double cpuBefore = PipelineBench::cpuSeconds(RUSAGE_SELF);
    replayer.start();
    {
        // Wait in the event loop (not spinning) until the replay has ended.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             if (replayer.done())
                                 loop.quit();
                         });
        poll.start(20);
        loop.exec();
    }
    replayer.join();
    const double cpu = PipelineBench::cpuSeconds(RUSAGE_SELF) - cpuBefore - replayer.cpuSeconds();
    Result result;
    result.pictures = player->frameCount();
    player->stop();
    result.cpuPerSecond = cpu / seconds;
    // The first pictures wait for the first key frame: count the settled run.
    if (delays.size() > 50)
        delays.erase(delays.begin(), delays.begin() + 25);
    result.medianDelayMs = median(delays);
    return result;
}

Result runFfmpeg(const std::vector<RtpPacket>& packets, const QString& sdpTemplate, const QString& folder,
                 double seconds)
{
    const quint16 port = freeUdpPortPair();
    const QString sdpPath = folder + "/ffmpeg.sdp";
    QFile sdp(sdpPath);
    sdp.open(QIODevice::WriteOnly);
    sdp.write(sdpTemplate.arg(port).toLatin1());
    sdp.close();

    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin",     "-v",         "error",          "-protocol_whitelist",
                            "file,udp,rtp", "-fflags",    "nobuffer",       "-flags",
                            "low_delay",    "-probesize", "32768",          "-i",
                            sdpPath,        "-vf",        "crop=64:64:0:0", "-pix_fmt",
                            "gray",         "-f",         "rawvideo",       "-"});
    ffmpeg.waitForStarted();
    QThread::msleep(500); // ffmpeg binds its ports
    Replayer replayer(packets, port);
    std::vector<double> delays;
    QByteArray pending;
    int pictures = 0;
    const double childBefore = PipelineBench::cpuSeconds(RUSAGE_CHILDREN);
    replayer.start();
    auto drain = [&]
    {
        pending += ffmpeg.readAllStandardOutput();
        while (pending.size() >= 64 * 64)
        {
            double sum = 0;
            for (int y = 16; y < 48; y += 4)
                for (int x = 16; x < 48; x += 4)
                    sum += static_cast<unsigned char>(pending[y * 64 + x]);
            pending.remove(0, 64 * 64);
            ++pictures;
            Clock::time_point sent;
            if (replayer.sendTimeOf(pictureNumber(sum / 64), &sent))
                delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
    };
    while (!replayer.done())
    {
        ffmpeg.waitForReadyRead(5);
        drain();
    }
    replayer.join();
    ffmpeg.terminate();
    if (!ffmpeg.waitForFinished(3000))
    {
        ffmpeg.kill();
        ffmpeg.waitForFinished(10000);
    }
    drain();
    Result result;
    result.pictures = pictures;
    result.cpuPerSecond = (PipelineBench::cpuSeconds(RUSAGE_CHILDREN) - childBefore) / seconds;
    if (delays.size() > 50)
        delays.erase(delays.begin(), delays.begin() + 25);
    result.medianDelayMs = median(delays);
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? QString(argv[1]).toDouble() : 10.0;
    QTextStream out(stdout);
    QTemporaryDir dir;

    // A 1080p25 clip whose pictures carry their number in the grey block.
    const QString clip = dir.filePath("clip.mp4");
    const QString block = QString("nullsrc=s=64x64:r=25,geq=lum='20+4*mod(N,%1)':cb=128:cr=128").arg(kModulo);
    if (!PipelineBench::runFfmpeg({"-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=1920x1080:rate=25",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   block,
                                   "-filter_complex",
                                   "[0][1]overlay=0:0",
                                   "-t",
                                   QString::number(seconds),
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "veryfast",
                                   "-tune",
                                   "zerolatency",
                                   "-g",
                                   "25",
                                   "-pix_fmt",
                                   "yuv420p",
                                   clip}))
    {
        out << "could not make the clip\n";
        return 1;
    }

    // Record the RTP packets of the clip once, as ffmpeg's RTP muxer sends them.
    const quint16 capturePort = freeUdpPortPair();
    QUdpSocket capture;
    capture.bind(QHostAddress::LocalHost, capturePort);
    capture.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 * 1024 * 1024);
    const QString sdpOut = dir.filePath("muxer.sdp");
    QProcess sender;
    sender.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-re", "-i", clip, "-c", "copy", "-f", "rtp",
                            "-sdp_file", sdpOut, QString("rtp://127.0.0.1:%1").arg(capturePort)});
    std::vector<RtpPacket> packets;
    while (sender.state() != QProcess::NotRunning || capture.hasPendingDatagrams())
    {
        capture.waitForReadyRead(20);
        while (capture.hasPendingDatagrams())
        {
            QByteArray bytes(static_cast<int>(capture.pendingDatagramSize()), Qt::Uninitialized);
            capture.readDatagram(bytes.data(), bytes.size());
            if (bytes.size() > 12)
                packets.push_back({bytes, rtpTimestamp(bytes)});
        }
        if (sender.state() == QProcess::NotRunning)
            sender.waitForFinished(0);
        else
            sender.waitForFinished(1);
    }
    QFile muxerSdp(sdpOut);
    muxerSdp.open(QIODevice::ReadOnly);
    QString sdpTemplate = QString::fromLatin1(muxerSdp.readAll());
    sdpTemplate.replace(QString("m=video %1 ").arg(capturePort), "m=video %1 ");
    if (packets.empty() || !sdpTemplate.contains("%1"))
    {
        out << "could not record the stream\n";
        return 1;
    }

    VexoDesktopMediaClient::Bootstrap::initVLC();
    const Result ffmpeg = runFfmpeg(packets, sdpTemplate, dir.path(), seconds);
    const Result item = runItem(packets, sdpTemplate, dir.path(), seconds);

    out << QString("1080p25 live H.264 over RTP, %1 s, %2 packets\n").arg(seconds).arg(packets.size());
    out << QString("%1 %2 %3 %4\n").arg("", -22).arg("CPU s/s", 10).arg("delay ms", 10).arg("pictures", 10);
    out << QString("%1 %2 %3 %4\n")
               .arg("video item (960x540)", -22)
               .arg(item.cpuPerSecond, 10, 'f', 3)
               .arg(item.medianDelayMs, 10, 'f', 1)
               .arg(item.pictures, 10);
    out << QString("%1 %2 %3 %4\n")
               .arg("ffmpeg decode", -22)
               .arg(ffmpeg.cpuPerSecond, 10, 'f', 3)
               .arg(ffmpeg.medianDelayMs, 10, 'f', 1)
               .arg(ffmpeg.pictures, 10);
    out << QString("ratio item/ffmpeg: CPU %1, delay %2\n")
               .arg(ffmpeg.cpuPerSecond > 0 ? item.cpuPerSecond / ffmpeg.cpuPerSecond : 0, 0, 'f', 2)
               .arg(ffmpeg.medianDelayMs > 0 ? item.medianDelayMs / ffmpeg.medianDelayMs : 0, 0, 'f', 2);
    return 0;
}
