// Whole camera pipelines on a generated 1080p25 H.264 clip (no B-frames, as
// cameras send) played in real time (pass-through, motion on, both
// timelapses recording):
//  1. CPU per camera and the delay from the reader's packet stamp to the
//     event writer's hop, for N = 1, 4, 8 pipelines, each beside N ffmpeg
//     programs doing the same work in one command each (decode, one BGR
//     image per analytics sample, the two timelapse encodes, a -c copy
//     recording), measured right before in the same run, as a ratio; the
//     analytics stages' own checks (motion) have no ffmpeg counterpart and
//     are shown apart, with the ratio without them. Each N is measured in
//     three rounds, each the pipelines between two ffmpeg runs (their mean
//     is the round's reference), so a change in the shared machine's load
//     meets both sides alike; the summary gives the median ratio and the
//     spread of the rounds. In the same rounds N ffmpeg programs only
//     decode the clip ("-threads 1 ... -f null"): the floor of any pipeline
//     that looks at pictures; the pipelines' ratio to that floor is printed
//     beside the ratio to the same work. The
//     pipelines' CPU is the process's less the main thread's (which only
//     pumps events here);
//  2. the delay from the reader's packet stamp to the RTP datagram arriving
//     on loopback, p50/p99, for 1 and 8 live consumers of one pipeline;
//  3. the wall-clock pause a streaming camera's live view sees while a
//     stalled camera (it accepts the connection and never answers) is
//     erased: the longest gap between RTP frames in the seconds around the
//     erase, beside the longest gap in as many seconds just before it;
//  4. resident memory per camera for 1, 4 and 8 pipelines with motion only
//     and with every analytics switch on (networks of the real layer shapes
//     with seeded weights, the packaged landmark model), beside one ffmpeg
//     program decoding and recording one camera (its peak resident set),
//     each the median of three rounds of the highest resident set sampled
//     over some seconds, with the ratio to ffmpeg. Runs first, on a fresh
//     process, when the analytics test support is built (it writes the
//     models); "bench_pipelineContext memory" runs it alone ("cpu" the
//     first table alone).
// The heap is tuned as the server tunes it, and the pipeline manager trims
// it as in the server.
#include "BenchMeasure.h"
#ifdef CORVANE_BENCH_MODELS
#include "PlateModelFiles.h"
#include "RealSizeModels.h"
#include "TinyModels.h"
#endif
#include "fpp/Packet.h"
#include "vexoCore/HeapTrimmer.h"
#include "vexoCore/HeapTuning.h"
#include "vexoCore/singleton/SharedPointerEx.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/consumers/RtpSenderStreamConsumer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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
using Clock = std::chrono::steady_clock; // the clock packets are stamped on

namespace
{
constexpr int ClipSeconds = 40;
// Past the start-up: the first motion event has begun (its pre-buffer
// written) and every stage's thread and buffers are in place.
constexpr int WarmUpMs = 6000;
constexpr int WindowSeconds = 15;
// Every stage's thread, buffers and models in place, the analytics queues
// at their working depth, and the heap trimmed once since the first
// pipeline came (what start-up freed is not the steady state).
constexpr int MemoryWarmUpMs = 6000;
static_assert(MemoryWarmUpMs > VexoCore::HeapTrimmer::DefaultPeriod.count());
// After the warm-up, the resident set is sampled for this long and its
// highest sample taken: longer than the period at which the server trims
// the heap, so that a sample right after a trim does not stand for the
// whole.
constexpr int MemorySampleMs = 6000;
static_assert(MemorySampleMs > VexoCore::HeapTrimmer::DefaultPeriod.count());
constexpr int Rounds = 3;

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

// CPU seconds of this process's threads by thread id, with their names.
std::map<int, std::pair<std::string, double>> threadCpu()
{
    std::map<int, std::pair<std::string, double>> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile comm(tasks.filePath(tid + "/comm"));
        QFile stat(tasks.filePath(tid + "/stat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // Fields after the name's closing parenthesis: state is field 3,
        // utime 14 and stime 15.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        out[tid.toInt()] = {comm.readAll().trimmed().toStdString(),
                            (fields.at(11).toDouble() + fields.at(12).toDouble()) / tick};
    }
    return out;
}

// The analytics stages' threads (motion, objects, faces, plates): Qt names
// a thread after its class.
bool isAnalyticsThread(const std::string& name)
{
    for (const char* prefix : {"MotionDetection", "ObjectsDetector", "FaceDetector", "FaceRecognizer",
                               "LicplateDetector", "LicplateRecogn"})
        if (name.find(prefix) != std::string::npos)
            return true;
    return name == "VexoStreamer::M" || name == "VexoStreamer::O" || name == "VexoStreamer::F" ||
           name == "VexoStreamer::L";
}

double analyticsCpu(const std::map<int, std::pair<std::string, double>>& before,
                    const std::map<int, std::pair<std::string, double>>& after)
{
    double sum = 0;
    for (const auto& [tid, entry] : after)
        if (isAnalyticsThread(entry.first))
        {
            const auto found = before.find(tid);
            sum += entry.second - (found != before.end() ? found->second.second : 0.0);
        }
    return sum;
}

// N ffmpeg programs at once, each doing one camera's work for the window's
// length of video in one command; their CPU seconds per camera-minute.
double ffmpegSameWork(const QString& clip, const QString& work, int n)
{
    const QString seconds = QString::number(WindowSeconds);
    const QString timelapse = "select='not(mod(n\\,30))',setpts=0.033333*PTS";
    const QString rate = QString::number(ContextProducer::AnalyticsImagesPerSecond);
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < n; ++i)
    {
        const QString out = work + QString("/ff%1").arg(i);
        // Not paced (-re polls the clock and adds its own cost): the work of
        // the window's seconds of video, done as fast as it goes.
        // (-t before -i: the input, and so every output, ends with the window.)
        QStringList args{"-nostdin", "-y", "-v", "error", "-threads", "1", "-t", seconds, "-i", clip,
                         // the recording
                         "-map", "0", "-c", "copy", "-f", "flv", out + "rec.flv",
                         // one BGR image per analytics sample
                         "-map", "0:v", "-vf", "fps=" + rate + ",format=bgr24", "-c:v", "rawvideo", "-f",
                         "null", "-"};
        // the two timelapses
        for (const char* name : {"tl1.flv", "tl2.flv"})
            args << "-map"
                 << "0:v"
                 << "-vf" << timelapse << "-c:v"
                 << "libx264"
                 << "-preset"
                 << "ultrafast"
                 << "-tune"
                 << "zerolatency"
                 << "-crf"
                 << "15"
                 << "-threads"
                 << "1"
                 << "-f"
                 << "flv" << out + name;
        auto program = std::make_unique<QProcess>();
        program->start("ffmpeg", args);
        programs.push_back(std::move(program));
    }
    for (auto& program : programs)
        program->waitForFinished(600000);
    return (cpuSeconds(RUSAGE_CHILDREN) - before) * 60.0 / WindowSeconds / n;
}

// N ffmpeg programs at once, each only decoding the window's length of the
// clip on one thread: the floor of a pipeline that looks at pictures; their
// CPU seconds per camera-minute.
double ffmpegDecodeOnly(const QString& clip, int n)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < n; ++i)
    {
        auto program = std::make_unique<QProcess>();
        program->start("ffmpeg",
                       {"-nostdin", "-v", "error", "-threads", "1", "-t", QString::number(WindowSeconds),
                        "-i", clip, "-map", "0:v", "-f", "null", "-"});
        programs.push_back(std::move(program));
    }
    for (auto& program : programs)
        program->waitForFinished(600000);
    return (cpuSeconds(RUSAGE_CHILDREN) - before) * 60.0 / WindowSeconds / n;
}

struct Round
{
    double perMinute = 0;
    double analyticsPerMinute = 0;
    double ffmpegPerMinute = 0;
    double floorPerMinute = 0;
    std::vector<double> ages;
    bool ran = false;
    double ratio() const { return ffmpegPerMinute > 0 ? perMinute / ffmpegPerMinute : 0.0; }
    double floorRatio() const { return floorPerMinute > 0 ? perMinute / floorPerMinute : 0.0; }
};

// One round for N cameras: the ffmpeg programs, then the pipelines.
Round pipelinesRound(const QString& clip, const QString& work, int n, int round)
{
    Round out;
    // The ffmpeg programs right before and right after, on the same machine
    // state.
    const double ffmpegBefore = ffmpegSameWork(clip, work, n);
    const double floorBefore = ffmpegDecodeOnly(clip, n);

    Manager manager = startManager(work + QString("/archive%1_%2").arg(n).arg(round));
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
    if (waitReady(pipelines))
    {
        pump(WarmUpMs);
        probe.record(true);
        const auto threadsBefore = threadCpu();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD);
        pump(WindowSeconds * 1000);
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD) - cpuBefore;
        const double analytics = analyticsCpu(threadsBefore, threadCpu());
        probe.record(false);
        out.perMinute = cpu * 60.0 / WindowSeconds / n;
        out.analyticsPerMinute = analytics * 60.0 / WindowSeconds / n;
        out.ages = probe.ages();
        out.ran = true;
    }
    for (const auto& pipeline : pipelines)
        emit manager->eraseByProducerKeySignal(QString::fromStdString(pipeline->key()));
    pipelines.clear();
    pump(1500);
    out.floorPerMinute = (floorBefore + ffmpegDecodeOnly(clip, n)) / 2;
    out.ffmpegPerMinute = (ffmpegBefore + ffmpegSameWork(clip, work, n)) / 2;
    return out;
}

void pipelinesTable(const QString& clip, const QString& work)
{
    std::printf("\nPipelines on a 1080p25 H.264 clip in real time (pass-through, motion on), %d s window, "
                "%d rounds per N\n",
                WindowSeconds, Rounds);
    std::printf("%-4s %-6s %14s %14s %14s %8s %14s %14s %10s %14s %14s\n", "N", "round", "CPU s/cam-min",
                "of it analytics", "ffmpeg s/cam-min", "ratio", "ratio w/o an.", "floor s/cam-min",
                "to floor", "delay p50 ms", "delay p99 ms");
    std::map<int, std::vector<double>> ratios;
    std::map<int, std::vector<double>> floorRatios;
    for (int n : {1, 4, 8})
        for (int round = 1; round <= Rounds; ++round)
        {
            const Round r = pipelinesRound(clip, work, n, round);
            if (!r.ran)
            {
                std::printf("%-4d %-6d pipelines did not start\n", n, round);
                continue;
            }
            std::printf("%-4d %-6d %14.2f %14.2f %14.2f %8.2f %14.2f %14.2f %10.2f %14.2f %14.2f\n", n, round,
                        r.perMinute, r.analyticsPerMinute, r.ffmpegPerMinute, r.ratio(),
                        r.ffmpegPerMinute > 0 ? (r.perMinute - r.analyticsPerMinute) / r.ffmpegPerMinute
                                              : 0.0,
                        r.floorPerMinute, r.floorRatio(), percentile(r.ages, 0.5), percentile(r.ages, 0.99));
            std::fflush(stdout);
            ratios[n].push_back(r.ratio());
            floorRatios[n].push_back(r.floorRatio());
        }
    for (const auto& [title, table] : {std::pair<const char*, const std::map<int, std::vector<double>>*>{
                                           "ratio to the same work", &ratios},
                                       {"ratio to the floor (decoding alone)", &floorRatios}})
    {
        std::printf("\n%s\n%-4s %14s %10s %10s %12s\n", title, "N", "median ratio", "min", "max", "spread %");
        for (const auto& [n, values] : *table)
        {
            const double median = percentile(values, 0.5);
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            std::printf("%-4d %14.2f %10.2f %10.2f %12.1f\n", n, median, *low, *high,
                        median > 0 ? 100.0 * (*high - *low) / median : 0.0);
        }
    }
    std::fflush(stdout);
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
        m_sockets.push_back({fd, 0, false, 0, 0});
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
        int misses = 0;
    };

    void loop()
    {
        std::vector<pollfd> fds;
        unsigned char buffer[2048];
        // What waited in the sockets before the loop ran belongs to no
        // known packet: drop it, so calibration meets a fresh datagram.
        for (const auto& s : m_sockets)
        {
            while (::recv(s.fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
            {
            }
            fds.push_back({s.fd, POLLIN, 0});
        }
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
                    // The RTP clock starts at a random value: tie this
                    // receiver's first frame to the newest packet sent.
                    receiver.offset = std::int64_t(ts) - m_lastTs;
                    receiver.calibrated = true;
                    receiver.misses = 0;
                }
                const std::int64_t pts = std::int64_t(ts) - receiver.offset;
                auto found = m_created.lower_bound(pts - 2);
                if (found == m_created.end() || found->first > pts + 2)
                {
                    // A wrong tie finds nothing for a while: tie again.
                    if (++receiver.misses >= 25)
                        receiver.calibrated = false;
                    continue;
                }
                receiver.misses = 0;
                const double delay = std::chrono::duration<double, std::milli>(now - found->second).count();
                if (delay < 0)
                {
                    // Tied one frame too new (a newer packet was sent while
                    // this datagram travelled): move the tie back one frame.
                    if (found != m_created.begin())
                        receiver.offset += found->first - std::prev(found)->first;
                    continue;
                }
                if (m_recording)
                    m_delays.push_back(delay);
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
// Arrival times (ms, steady clock) of the RTP frames (new time stamps) that
// reach one loopback socket, read in a thread of its own.
class FrameArrivals
{
public:
    int open()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_running = true;
        m_thread = std::thread([this]() { loop(); });
        return ntohs(address.sin_port);
    }
    ~FrameArrivals()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    static double nowMs()
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // The longest gap between frames arriving within [from, to] (ms).
    double longestGap(double from, double to)
    {
        QMutexLocker lock(&m_mutex);
        double gap = 0;
        for (size_t i = 1; i < m_arrivals.size(); ++i)
            if (m_arrivals[i] >= from && m_arrivals[i - 1] <= to)
                gap = std::max(gap, m_arrivals[i] - m_arrivals[i - 1]);
        return gap;
    }

private:
    void loop()
    {
        unsigned char buffer[2048];
        pollfd fd{m_fd, POLLIN, 0};
        std::uint32_t lastTs = 0;
        while (m_running)
        {
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            const ssize_t size = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (size < 12)
                continue;
            const std::uint32_t ts =
                (std::uint32_t(buffer[4]) << 24) | (buffer[5] << 16) | (buffer[6] << 8) | buffer[7];
            if (ts == lastTs)
                continue;
            lastTs = ts;
            QMutexLocker lock(&m_mutex);
            m_arrivals.push_back(nowMs());
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    QMutex m_mutex;
    std::vector<double> m_arrivals;
};

void eraseTable(const QString& clip, const QString& work)
{
    constexpr int SpanMs = 3000;
    std::printf("\nErasing a stalled camera beside a streaming one: longest gap between the streaming "
                "camera's RTP frames (ms)\n");
    std::printf("%-8s %16s %16s %8s\n", "round", "before the erase", "around the erase", "ratio");
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    for (int round = 1; round <= Rounds; ++round)
    {
        Manager manager = startManager(work + QString("/erase%1").arg(round));
        auto streaming = manager->createContextProducer(cameraConfig(clip));
        auto stalled = manager->createContextProducer(
            QJsonObject{{"source", QString("rtsp://127.0.0.1:%1/never").arg(silent.serverPort())},
                        {"deviceTypeCode", ReaderStreamProducer::RtspCamera}});
        const QString stalledKey = QString::fromStdString(stalled->key());
        stalled.reset();
        if (!waitReady({streaming}))
        {
            std::printf("%-8d pipeline did not start\n", round);
            continue;
        }
        FrameArrivals arrivals;
        const int port = arrivals.open();
        auto consumer = std::make_shared<RtpSenderStreamConsumer>(streaming->key());
        consumer->setNetParams(
            {{"remoteIP", "127.0.0.1"}, {"remoteRtpVideoPort", port}, {"remoteRtcpVideoPort", port + 1}});
        consumer->onReaderStartedSlot(streaming->outputParams());
        QObject::connect(streaming.get(), &ContextProducer::videoPacketReadySignal, consumer.get(),
                         &RtpSenderStreamConsumer::videoPacketReadySlot);
        consumer->start();
        pump(WarmUpMs);
        const double before = FrameArrivals::nowMs();
        pump(SpanMs);
        const double erasedAt = FrameArrivals::nowMs();
        emit manager->eraseByProducerKeySignal(stalledKey);
        pump(SpanMs);
        const double after = FrameArrivals::nowMs();
        const double quiet = arrivals.longestGap(before, erasedAt);
        const double erase = arrivals.longestGap(erasedAt, after);
        std::printf("%-8d %16.1f %16.1f %8.2f\n", round, quiet, erase, quiet > 0 ? erase / quiet : 0.0);
        std::fflush(stdout);
        consumer.reset();
        const std::string key = streaming->key();
        streaming.reset();
        emit manager->eraseByProducerKeySignal(QString::fromStdString(key));
        pump(500);
    }
}

// Resident memory of this process in MiB (VmRSS), or of another by pid.
double residentMiB(qint64 pid = 0, const char* field = "VmRSS:")
{
    QFile status(pid > 0 ? QString("/proc/%1/status").arg(pid) : QString("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The peak resident memory of one ffmpeg program decoding one camera's
// clip and recording it (a stream copy), sampled while it runs.
double ffmpegRecordingMiB(const QString& clip, const QString& work)
{
    QProcess program;
    program.start("ffmpeg",
                  {"-nostdin", "-y",  "-v",   "error", "-threads", "1",    "-re", "-t",  "8",
                   "-i",       clip,  "-map", "0",     "-c",       "copy", "-f",  "flv", work + "/memrec.flv",
                   "-map",     "0:v", "-f",   "null",  "-"});
    if (!program.waitForStarted(10000))
        return 0;
    double peak = 0;
    while (!program.waitForFinished(50))
        peak = std::max({peak, residentMiB(program.processId()), residentMiB(program.processId(), "VmHWM:")});
    return peak;
}

// The resident memory per camera of n pipelines running the analytics in
// runList, above the process's resident memory before them.
double pipelinesMiB(const Manager& manager, const QString& clip, int n, const QJsonArray& runList,
                    double base)
{
    std::vector<std::shared_ptr<ContextProducer>> pipelines;
    for (int i = 0; i < n; ++i)
    {
        QJsonObject config = cameraConfig(clip);
        config["producersForRun"] = runList;
        pipelines.push_back(manager->createContextProducer(config));
    }
    double perCamera = -1;
    if (waitReady(pipelines))
    {
        pump(MemoryWarmUpMs);
        double highest = 0;
        QElapsedTimer sampling;
        sampling.start();
        while (sampling.elapsed() < MemorySampleMs)
        {
            highest = std::max(highest, residentMiB());
            pump(50);
        }
        perCamera = (highest - base) / n;
    }
    for (const auto& pipeline : pipelines)
        emit manager->eraseByProducerKeySignal(QString::fromStdString(pipeline->key()));
    pipelines.clear();
    pump(1500);
    return perCamera;
}

// cameras: the camera counts measured; switches: the rows' names measured
// (all when empty).
void memoryTable(const QString& clip, const QString& work, const std::vector<int>& cameras,
                 const QStringList& onlySwitches)
{
    const double base = residentMiB();
    std::printf("\nResident memory per camera (MiB above this process before any pipeline, %.1f MiB;"
                " the highest of samples over %d s after %d s of warm-up; median of %d rounds, each on a"
                " fresh pipeline manager)\n",
                base, MemorySampleMs / 1000, MemoryWarmUpMs / 1000, Rounds);
    const std::vector<std::pair<const char*, QJsonArray>> switches{
        {"motion only", QJsonArray{"isDetectMotion"}},
        {"every switch but faces",
         QJsonArray{"isDetectMotion", "isDetectObjects", "isDetectCarNumber", "isRecognizeCarNumber"}},
        {"every switch on", QJsonArray{"isDetectMotion", "isDetectObjects", "isDetectFace", "isRecognizeFace",
                                       "isDetectCarNumber", "isRecognizeCarNumber"}}};
    // The reference first, so that the ratios below can be printed with
    // their rows; it is sampled again at the end and the median of the
    // rounds taken.
    std::vector<double> reference;
    for (int round = 0; round < Rounds; ++round)
        reference.push_back(ffmpegRecordingMiB(clip, work));
    double ffmpegMiB = percentile(reference, 0.5);
    std::printf(
        "%-4s %-22s %10.1f %10.1f %10.1f   (peak resident set of one ffmpeg decoding and recording)\n", "1",
        "ffmpeg", ffmpegMiB, *std::min_element(reference.begin(), reference.end()),
        *std::max_element(reference.begin(), reference.end()));
    std::printf("%-4s %-22s %10s %10s %10s %10s\n", "N", "analytics", "median", "min", "max", "x ffmpeg");
    std::fflush(stdout);
    for (int n : cameras)
        for (const auto& [name, runList] : switches)
        {
            if (!onlySwitches.isEmpty() && !onlySwitches.contains(QString(name).replace(' ', '_')))
                continue;
            std::vector<double> rounds;
            for (int round = 0; round < Rounds; ++round)
            {
                const Manager manager = startManager(
                    work + QString("/memory%1_%2_%3").arg(n).arg(name).arg(round).replace(' ', '_'));
                const double perCamera = pipelinesMiB(manager, clip, n, runList, base);
                if (perCamera >= 0)
                    rounds.push_back(perCamera);
            }
            if (rounds.empty())
            {
                std::printf("%-4d %-22s pipelines did not start\n", n, name);
                continue;
            }
            const double median = percentile(rounds, 0.5);
            std::printf("%-4d %-22s %10.1f %10.1f %10.1f %10.2f\n", n, name, median,
                        *std::min_element(rounds.begin(), rounds.end()),
                        *std::max_element(rounds.begin(), rounds.end()), median / ffmpegMiB);
            std::fflush(stdout);
        }
    for (int round = 0; round < Rounds; ++round)
        reference.push_back(ffmpegRecordingMiB(clip, work));
    ffmpegMiB = percentile(reference, 0.5);
    std::printf("%-4s %-22s %10.1f   (median of the %zu ffmpeg samples before and after)\n", "1", "ffmpeg",
                ffmpegMiB, reference.size());
    std::fflush(stdout);
}

#ifdef CORVANE_BENCH_MODELS
// The model tree of the analytics stages under root ("lib/3rdparty/
// detectors"); the current directory becomes root/work so that the stages'
// relative model folder finds it.
bool installModels(const QString& root, QString* error)
{
    const QString detectors = root + "/lib/3rdparty/detectors";
    if (!QDir().mkpath(root + "/work") ||
        !BenchModels::writeMobileNetSsd(detectors + "/MobileNetSSD", 7, error) ||
        !AnalyticsTest::TinyModels::writeDlibFolder(detectors + "/dlib", 25, error) ||
        !PlateTest::installPlateModels(detectors, "A123BC45", error) ||
        !BenchModels::writePlateGraph(detectors + "/tensorflow/graph.pb", 11, error))
        return false;
    return QDir::setCurrent(root + "/work");
}
#endif
} // namespace

int main(int argc, char** argv)
{
    // The heap tuned as the server tunes it (MALLOC_MMAP_THRESHOLD_ in the
    // environment overrides it; MALLOC_ARENA_MAX=2 shows the cost in CPU of
    // bounding the arenas instead).
    const int mappedBlockBytes = VexoCore::HeapTuning::apply();
    QCoreApplication app(argc, argv);
    // "memory": the memory table alone; "cpu": the CPU table alone.
    // "cameras=1,4" and "switches=motion_only,every_switch_on" narrow the
    // memory table (to profile one of its cells).
    const bool onlyMemory = app.arguments().contains("memory");
    std::vector<int> cameras{1, 4, 8};
    QStringList onlySwitches;
    for (const QString& argument : app.arguments())
        if (argument.startsWith("cameras="))
        {
            cameras.clear();
            for (const QString& n : argument.mid(8).split(',', Qt::SkipEmptyParts))
                cameras.push_back(n.toInt());
        }
        else if (argument.startsWith("switches="))
            onlySwitches = argument.mid(9).split(',', Qt::SkipEmptyParts);
    const bool onlyCpu = app.arguments().contains("cpu");
    registerPipelineMetaTypes();
    const QString trimming =
        QString("free pages given back every %1 ms while pipelines run, as in the server")
            .arg(VexoCore::HeapTrimmer::DefaultPeriod.count());
    std::printf("Heap: %s; %s; MALLOC_ARENA_MAX=%s\n",
                mappedBlockBytes > 0
                    ? qPrintable(QString("blocks of %1 KiB or more mapped apart, as the server sets")
                                     .arg(mappedBlockBytes / 1024))
                    : qPrintable(QString("MALLOC_MMAP_THRESHOLD_=%1 from the environment")
                                     .arg(qEnvironmentVariable("MALLOC_MMAP_THRESHOLD_"))),
                qPrintable(trimming), qPrintable(qEnvironmentVariable("MALLOC_ARENA_MAX", "unset")));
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
#ifdef CORVANE_BENCH_MODELS
    QString error;
    if (!installModels(dir.filePath("models"), &error))
    {
        std::fprintf(stderr, "could not write the models: %s\n", qPrintable(error));
        return 1;
    }
    if (!onlyCpu)
        memoryTable(clip, dir.path(), cameras, onlySwitches);
#endif
    if (onlyMemory)
        return 0;
    pipelinesTable(clip, dir.path());
    if (onlyCpu)
        return 0;
    rtpTable(clip, dir.path());
    eraseTable(clip, dir.path());
    return 0;
}
