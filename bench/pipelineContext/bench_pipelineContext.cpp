// Whole camera pipelines on a generated 1080p25 H.264 clip (no B-frames, as
// cameras send) played in real time (pass-through, motion-gated event timelapse running):
//  1. CPU per camera and the delay from the reader's packet stamp to the
//     event writer's hop, for N = 1, 4, 8 pipelines, beside the ffmpeg
//     program copying (-c copy) plus decoding (-f null) the same clip in the
//     same run, as a ratio;
//  2. the delay from the reader's packet stamp to the RTP datagram arriving
//     on loopback, p50/p99, for 1 and 8 live consumers of one pipeline.
#include "BenchMeasure.h"
#include "fpp/Packet.h"
#include "vexoCore/singleton/SharedPointerEx.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/consumers/RtpSenderStreamConsumer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C"
{
#include <libavutil/mathematics.h>
}

using namespace VexoStreamer;
using namespace PipelineBench;
using Clock = std::chrono::system_clock;

namespace
{
constexpr int ClipSeconds = 40;
constexpr int WarmUpMs = 4000;
constexpr int WindowSeconds = 15;

void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

// Receives the pipeline's output packets in a thread of its own, as the
// event writer does, and keeps their ages.
class AgeProbe : public QThread
{
public:
    AgeProbe() { moveToThread(this); }
    ~AgeProbe() override
    {
        quit();
        wait();
    }
    void onPacket(VexoCore::TimedSharedPointer<const fpp::Packet> packet)
    {
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - packet.createdAt()).count();
        QMutexLocker lock(&m_mutex);
        if (m_recording)
            m_ages.push_back(ms);
    }
    void record(bool on)
    {
        QMutexLocker lock(&m_mutex);
        m_recording = on;
    }
    std::vector<double> ages()
    {
        QMutexLocker lock(&m_mutex);
        return m_ages;
    }

protected:
    void run() override { exec(); }

private:
    QMutex m_mutex;
    bool m_recording = false;
    std::vector<double> m_ages;
};

using Manager = VexoCore::SharedPointerEx<ContextProducerManager>;

Manager startManager(const QString& path)
{
    Manager manager(new ContextProducerManager(path));
    manager->start();
    pump(300);
    return manager;
}

QJsonObject cameraConfig(const QString& clip)
{
    return QJsonObject{{"source", clip},
                       {"deviceTypeCode", ReaderStreamProducer::VideoFile},
                       {"producersForRun", QJsonArray{"isDetectMotion"}}};
}

bool waitReady(const std::vector<std::shared_ptr<ContextProducer>>& pipelines)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000)
    {
        if (std::all_of(pipelines.begin(), pipelines.end(),
                        [](const auto& p) { return !p->outputParams().isNull(); }))
            return true;
        pump(100);
    }
    return false;
}

void pipelinesTable(const QString& clip, const QString& work)
{
    std::printf("\nPipelines on a 1080p25 H.264 clip in real time (pass-through), %d s window\n",
                WindowSeconds);
    std::printf("%-4s %18s %22s %8s %16s %16s\n", "N", "CPU s/camera-min", "ffmpeg copy+null s/min", "ratio",
                "delay p50 (ms)", "delay p99 (ms)");

    // The ffmpeg program on the same clip, in the same run: one copy and one
    // decode, in real time.
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const QString seconds = QString::number(WindowSeconds);
    runFfmpeg({"-re", "-i", clip, "-t", seconds, "-c", "copy", "-f", "flv", work + "/copy.flv"});
    runFfmpeg({"-re", "-threads", "1", "-i", clip, "-t", seconds, "-f", "null", "-"});
    const double ffmpegPerMinute = (cpuSeconds(RUSAGE_CHILDREN) - before) * 60.0 / WindowSeconds;

    for (int n : {1, 4, 8})
    {
        Manager manager = startManager(work + QString("/archive%1").arg(n));
        std::vector<std::shared_ptr<ContextProducer>> pipelines;
        AgeProbe probe;
        probe.start();
        for (int i = 0; i < n; ++i)
        {
            pipelines.push_back(manager->createContextProducer(cameraConfig(clip)));
            QObject::connect(pipelines.back().get(), &ContextProducer::videoPacketReadySignal, &probe,
                             [&probe](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
                             { probe.onPacket(packet); });
        }
        if (!waitReady(pipelines))
        {
            std::printf("%-4d pipelines did not start\n", n);
            continue;
        }
        pump(WarmUpMs);
        probe.record(true);
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        pump(WindowSeconds * 1000);
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        probe.record(false);
        const double perMinute = cpu * 60.0 / WindowSeconds / n;
        const auto ages = probe.ages();
        std::printf("%-4d %18.2f %22.2f %8.2f %16.2f %16.2f\n", n, perMinute, ffmpegPerMinute,
                    ffmpegPerMinute > 0 ? perMinute / ffmpegPerMinute : 0.0, percentile(ages, 0.5),
                    percentile(ages, 0.99));
        std::fflush(stdout);
        for (const auto& pipeline : pipelines)
            emit manager->eraseByProducerKeySignal(QString::fromStdString(pipeline->key()));
        pipelines.clear();
        pump(500);
    }
}

// Receives RTP on loopback and matches each frame's first datagram to the
// pipeline packet of the same time stamp.
class RtpDelayMeter
{
public:
    void recordPacket(const VexoCore::TimedSharedPointer<const fpp::Packet>& packet)
    {
        const std::int64_t ts = av_rescale_q(packet->pts(), packet->timeBase(), {1, 90000});
        QMutexLocker lock(&m_mutex);
        m_created[ts] = packet.createdAt();
        m_lastTs = ts;
    }

    // One socket per consumer, bound on loopback; returns the port.
    int addReceiver()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_sockets.push_back({fd, 0, false, 0});
        return ntohs(address.sin_port);
    }

    void start()
    {
        m_running = true;
        m_thread = std::thread([this]() { loop(); });
    }
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        for (const auto& s : m_sockets)
            ::close(s.fd);
    }
    void record(bool on) { m_recording = on; }
    std::vector<double> delays()
    {
        QMutexLocker lock(&m_mutex);
        return m_delays;
    }

private:
    struct Receiver
    {
        int fd;
        std::uint32_t lastTs;
        bool calibrated;
        std::int64_t offset;
    };

    void loop()
    {
        std::vector<pollfd> fds;
        for (const auto& s : m_sockets)
            fds.push_back({s.fd, POLLIN, 0});
        unsigned char buffer[2048];
        while (m_running)
        {
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i)
            {
                if (!(fds[i].revents & POLLIN))
                    continue;
                const auto now = Clock::now();
                const ssize_t size = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
                if (size < 12 || (buffer[1] & 0x7f) != 96)
                    continue;
                const std::uint32_t ts =
                    (std::uint32_t(buffer[4]) << 24) | (buffer[5] << 16) | (buffer[6] << 8) | buffer[7];
                Receiver& receiver = m_sockets[i];
                if (receiver.calibrated && ts == receiver.lastTs)
                    continue;
                receiver.lastTs = ts;
                QMutexLocker lock(&m_mutex);
                if (!receiver.calibrated)
                {
                    receiver.offset = std::int64_t(ts) - m_lastTs;
                    receiver.calibrated = true;
                }
                const std::int64_t pts = std::int64_t(ts) - receiver.offset;
                auto found = m_created.lower_bound(pts - 2);
                if (found == m_created.end() || found->first > pts + 2)
                    continue;
                if (m_recording)
                    m_delays.push_back(
                        std::chrono::duration<double, std::milli>(now - found->second).count());
            }
        }
    }

    QMutex m_mutex;
    std::map<std::int64_t, Clock::time_point> m_created;
    std::int64_t m_lastTs = 0;
    std::vector<Receiver> m_sockets;
    std::vector<double> m_delays;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_recording{false};
};

void rtpTable(const QString& clip, const QString& work)
{
    std::printf("\nLive RTP on loopback: reader packet stamp to RTP datagram received, %d s window\n",
                WindowSeconds);
    std::printf("%-10s %10s %16s %16s\n", "consumers", "frames", "delay p50 (ms)", "delay p99 (ms)");
    for (int k : {1, 8})
    {
        Manager manager = startManager(work + QString("/rtp%1").arg(k));
        auto pipeline = manager->createContextProducer(cameraConfig(clip));
        if (!waitReady({pipeline}))
        {
            std::printf("%-10d pipeline did not start\n", k);
            continue;
        }
        RtpDelayMeter meter;
        QObject::connect(
            pipeline.get(), &ContextProducer::videoPacketReadySignal, pipeline.get(),
            [&meter](VexoCore::TimedSharedPointer<const fpp::Packet> packet) { meter.recordPacket(packet); },
            Qt::DirectConnection);
        std::vector<std::shared_ptr<RtpSenderStreamConsumer>> consumers;
        for (int i = 0; i < k; ++i)
        {
            const int port = meter.addReceiver();
            auto consumer = std::make_shared<RtpSenderStreamConsumer>(pipeline->key());
            consumer->setNetParams(
                {{"remoteIP", "127.0.0.1"}, {"remoteRtpVideoPort", port}, {"remoteRtcpVideoPort", port + 1}});
            consumer->onReaderStartedSlot(pipeline->outputParams());
            QObject::connect(pipeline.get(), &ContextProducer::videoPacketReadySignal, consumer.get(),
                             &RtpSenderStreamConsumer::videoPacketReadySlot);
            consumer->start();
            consumers.push_back(consumer);
        }
        meter.start();
        pump(WarmUpMs);
        meter.record(true);
        pump(WindowSeconds * 1000);
        meter.record(false);
        meter.stop();
        const auto delays = meter.delays();
        std::printf("%-10d %10zu %16.2f %16.2f\n", k, delays.size(), percentile(delays, 0.5),
                    percentile(delays, 0.99));
        std::fflush(stdout);
        consumers.clear();
        const std::string key = pipeline->key();
        pipeline.reset();
        emit manager->eraseByProducerKeySignal(QString::fromStdString(key));
        pump(500);
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerPipelineMetaTypes();
    QTemporaryDir dir;
    const QString clip = dir.filePath("camera1080p25.mp4");
    if (!runFfmpeg({"-f",        "lavfi",
                    "-i",        QString("testsrc2=size=1920x1080:rate=25:duration=%1").arg(ClipSeconds),
                    "-f",        "lavfi",
                    "-i",        QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(ClipSeconds),
                    "-c:v",      "libx264",
                    "-preset",   "veryfast",
                    "-bf",       "0",
                    "-g",        "25",
                    "-pix_fmt",  "yuv420p",
                    "-c:a",      "aac",
                    "-shortest", clip}))
    {
        std::fprintf(stderr, "could not generate the clip\n");
        return 1;
    }
    pipelinesTable(clip, dir.path());
    rtpTable(clip, dir.path());
    return 0;
}
