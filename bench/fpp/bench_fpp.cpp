// Per-frame cost of the wrapper's stages as the decoder and encoder
// producers chain them: a generated 10 s 1920x1080 25 fps H.264 + 48 kHz mono
// clip is read, decoded, frame-rate filtered, scaled to 1280x720, encoded
// (libx264 ultrafast/zerolatency, one slice thread), and its audio resampled
// to 44.1 kHz stereo and encoded to AAC. Prints one row per stage.
#include "fpp/AudioParameters.h"
#include "fpp/DecoderContext.h"
#include "fpp/EncoderContext.h"
#include "fpp/InputFormatContext.h"
#include "fpp/ResampleContext.h"
#include "fpp/RescaleContext.h"
#include "fpp/Utils.h"
#include "fpp/VideoFilterContext.h"
#include "fpp/VideoParameters.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>

using namespace fpp;
using Clock = std::chrono::steady_clock;

namespace
{
// Generates a clip with the ffmpeg program, then pulls it packet by packet through a video and an
// audio chain on a single thread. Each call into the wrapper goes through timed, which adds its
// duration to the map entry of the stage and hands the result on to the next stage. The loop ends
// at the end-of-file packet, after which main prints the collected map. Setting up the contexts is
// not measured.
struct Stage
{
    double totalMs = 0;
    long calls = 0;
};
// Ordered by name, so the table comes out alphabetically rather than in chain order: "decode
// 1080p", "decode AAC", "encode 720p H.264" and so on.
std::map<std::string, Stage> stages;

// The call must return a value, since the result is stored while the clock is read. Calls that use
// the same name add up in one row.
template <class F> auto timed(const char* name, F call)
{
    const auto start = Clock::now();
    auto result = call();
    Stage& stage = stages[name];
    stage.totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ++stage.calls;
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString clip = dir.filePath("bench.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner",
                            "-loglevel",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc2=size=1920x1080:rate=25:duration=10",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=48000:duration=10",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-c:a",
                            "aac",
                            "-ac",
                            "1",
                            clip});
    // Waits up to five minutes. The exit code is looked at only once the process has finished; a
    // program that could not start also ends here.
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
    {
        std::fprintf(stderr, "could not generate the clip\n");
        return 1;
    }

    av_log_set_level(AV_LOG_ERROR);
    InputFormatContext input(clip.toStdString());
    if (!input.open())
        return 1;
    // These casts are unchecked; they hold because the media type asked for matches the parameter
    // class.
    auto videoIn = std::static_pointer_cast<VideoParameters>(input.stream(MediaType::Video)->parameters);
    auto audioIn = std::static_pointer_cast<AudioParameters>(input.stream(MediaType::Audio)->parameters);
    // With one thread, the time of a call is the work of that call, not work left running on other
    // threads.
    const Options decoderOptions{{"threads", "1"}, {"thread_type", "slice"}};
    DecoderContext videoDecoder(videoIn, decoderOptions);
    DecoderContext audioDecoder(audioIn, decoderOptions);
    // 40 ms is one picture at 25 fps, expressed in the stream's time base: with 1/12800 it would
    // be 512.
    const std::int64_t step = av_rescale_q_rnd(40, {1, 1000}, videoIn->timeBase(), AV_ROUND_NEAR_INF);
    // After the fps filter PTS counts pictures, so multiplying by step turns it back into stream
    // ticks: with a step of 512, picture 3 gets 1536. The filter receives its own copy of the
    // parameters, while videoIn is shared by the decoder and the rescaler.
    VideoFilterContext filter(std::make_shared<VideoParameters>(*videoIn),
                              "fps=fps=25,setpts=" + std::to_string(step) + "*PTS");

    auto videoOut = std::make_shared<VideoParameters>();
    videoOut->setEncoder(AV_CODEC_ID_H264);
    videoOut->setWidth(1280);
    videoOut->setHeight(720);
    videoOut->setPixelFormat(AV_PIX_FMT_YUV420P);
    videoOut->setFrameRate({25, 1});
    videoOut->setGopSize(12);
    // Matches the ticks that the setpts expression produces; another time base here would change
    // what the frames' time stamps mean.
    videoOut->setTimeBase(videoIn->timeBase());
    videoOut->setStreamIndex(0);
    // The zerolatency tune turns off lookahead and B-frames, so the cost of a picture falls in the
    // call that passes it in.
    EncoderContext videoEncoder(videoOut, {{"threads", "1"},
                                           {"thread_type", "slice"},
                                           {"preset", "ultrafast"},
                                           {"crf", "30"},
                                           {"tune", "zerolatency"},
                                           {"profile", "main"}});
    auto audioOut = utils::make_youtube_audio_params();
    audioOut->setStreamIndex(1);
    EncoderContext audioEncoder(audioOut, {{"threads", "1"}});
    RescaleContext rescaler({videoIn, videoOut});
    ResampleContext resampler({audioIn, audioOut});

    for (;;)
    {
        // The last read, which returns the end-of-file packet, is timed too, so this row counts
        // one call more than there are media packets.
        const Packet packet = timed("read packet", [&] { return input.read(); });
        if (packet.type() == MediaType::EndOfFile)
            break;
        if (packet.type() == MediaType::Video)
        {
            // The decoder returns before the loop body starts, so its time does not include the
            // later stages, and a packet that yields no frame simply runs none of them.
            for (const Frame& frame : timed("decode 1080p", [&] { return videoDecoder.decode(packet); }))
                for (const Frame& filtered : timed("fps filter", [&] { return filter.filter(frame); }))
                {
                    const Frame scaled = timed("scale 1080p->720p", [&] { return rescaler.scale(filtered); });
                    // The encoded packets are dropped: writing them out is not part of the
                    // measurement.
                    timed("encode 720p H.264", [&] { return videoEncoder.encode(scaled); });
                }
        }
        else
        {
            // Every packet that is not video lands here, which fits a clip made with just one
            // video and one audio stream.
            for (const Frame& frame : timed("decode AAC", [&] { return audioDecoder.decode(packet); }))
                for (const Frame& resampled :
                     timed("resample 48k->44.1k", [&] { return resampler.resample(frame); }))
                    timed("encode AAC", [&] { return audioEncoder.encode(resampled); });
        }
    }

    std::printf("%-22s %8s %12s %12s\n", "stage", "calls", "total ms", "ms/call");
    // A stage gets an entry on its first call, so one that was never reached has no row. The
    // average is per call, not per frame: 500 ms over 250 calls prints 2.000.
    for (const auto& [name, stage] : stages)
        std::printf("%-22s %8ld %12.1f %12.3f\n", name.c_str(), stage.calls, stage.totalMs,
                    stage.calls ? stage.totalMs / double(stage.calls) : 0.0);
    return 0;
}
