// CPU cost of reading and decoding cameras: N = 1, 4, 8 reader+decoder pairs
// playing a generated 1080p25 H.264 clip in real time, against the ffmpeg
// program decoding the same clip (-f null, one thread) in the same run.
// Prints CPU seconds per camera-minute of decoded video and their ratio; the
// clip outlasts the warm-up and the window, so no end-of-file pause falls in
// the window, and the cost is counted per decoded frame, not per wall second.
#include "BenchMeasure.h"
#include "fpp/Frame.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/producers/DecoderStreamProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace VexoStreamer;
using namespace PipelineBench;

namespace
{
constexpr int WindowSeconds = 20;
constexpr int WarmUpSeconds = 2;
constexpr int ClipSeconds = WarmUpSeconds + WindowSeconds + 8;
constexpr double Fps = 25.0;

struct Camera
{
    std::unique_ptr<ReaderStreamProducer> reader;
    std::unique_ptr<DecoderStreamProducer> decoder;
};

// Pass-through output parameters: an H.264 camera is decoded, not scaled.
SpParamsList sameAsInput(const SpParamsList& input)
{
    SpParamsList out(new ParamsList());
    for (const auto& entry : *input.data())
        if (entry->type() == fpp::MediaType::Video)
            out->append(ContextProducer::outputVideoParams(entry, false));
    return out;
}

void waitFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerPipelineMetaTypes();
    QTemporaryDir dir;
    const QString clip = dir.filePath("cam1080p25.mp4");
    if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t",
                    QString::number(ClipSeconds), "-c:v", "libx264", "-preset", "veryfast", "-g", "25",
                    "-pix_fmt", "yuv420p", clip}))
    {
        std::fprintf(stderr, "cannot generate the clip with ffmpeg\n");
        return 1;
    }

    // The ffmpeg program decoding the same clip once.
    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    if (!runFfmpeg({"-threads", "1", "-i", clip, "-f", "null", "-"}))
        return 1;
    const double ffmpegPerMinute = (cpuSeconds(RUSAGE_CHILDREN) - childBefore) / (ClipSeconds / 60.0);

    std::printf("%-4s %8s %8s %10s %22s %22s %7s\n", "N", "wall s", "CPU s", "frames", "CPU s/camera-minute",
                "ffmpeg s/camera-minute", "ratio");
    for (int n : {1, 4, 8})
    {
        std::atomic<long> frames{0};
        std::vector<Camera> cameras;
        for (int i = 0; i < n; ++i)
        {
            Camera camera;
            const QString key = QString("{bench-%1}").arg(i);
            camera.reader = std::make_unique<ReaderStreamProducer>(key);
            camera.decoder = std::make_unique<DecoderStreamProducer>(key);
            ReaderStreamProducer* reader = camera.reader.get();
            DecoderStreamProducer* decoder = camera.decoder.get();
            decoder->setInputParamsLookup([reader](const QString&) -> std::optional<SpParamsList>
                                          { return reader->inputParams(); });
            QObject::connect(reader, &ReaderStreamProducer::readerStarted, decoder,
                             [decoder](SpParamsList input)
                             { decoder->onReaderStartedSlot(sameAsInput(input)); });
            QObject::connect(reader, &ReaderStreamProducer::videoPacketReady, decoder,
                             &DecoderStreamProducer::onVideoPacketReadySlot);
            QObject::connect(
                decoder, &DecoderStreamProducer::videoFrameReady, decoder,
                [&frames](VexoCore::TimedSharedPointer<const fpp::Frame>) { ++frames; },
                Qt::DirectConnection);
            decoder->start();
            reader->start();
            cameras.push_back(std::move(camera));
        }
        waitFor(500);
        for (auto& camera : cameras)
            emit camera.reader->startReadSignal(clip, ReaderStreamProducer::VideoFile);
        waitFor(WarmUpSeconds * 1000); // opening and the first key frame
        const long framesBefore = frames;
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        waitFor(WindowSeconds * 1000);
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        const double wallSeconds = wall.elapsed() / 1000.0;
        const long decoded = frames - framesBefore;
        cameras.clear();
        // Per minute of video actually decoded (all cameras together).
        const double videoMinutes = decoded / Fps / 60.0;
        const double perMinute = videoMinutes > 0 ? cpu / videoMinutes : 0.0;
        std::printf("%-4d %8.1f %8.2f %10ld %22.2f %22.2f %7.2f\n", n, wallSeconds, cpu, decoded, perMinute,
                    ffmpegPerMinute, perMinute / ffmpegPerMinute);
        std::fflush(stdout);
    }
    return 0;
}
