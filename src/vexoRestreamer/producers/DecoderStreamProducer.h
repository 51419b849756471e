#pragma once
// Second stage of a camera pipeline: decodes the reader's packets; when the
// pipeline's output format differs from the camera's, video frames also pass
// a 25 fps filter and a scaler and audio a resampler. Sets itself up at every
// announcement of the output parameters. The video frames it hands out and a
// receiver still holds (queued to a slower stage, say) are bounded in bytes:
// past the bound a frame is dropped, as the stages drop one that waited too
// long, instead of piling up. Sound that comes before the first set-up (the
// camera's first packets, read while the pipeline's start still runs) is
// kept, boundedly, and decoded once the set-up comes, as the pictures passed
// through meanwhile are recorded. Lives in its own thread; owned by the
// pipeline.
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/ProducerBase.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>

extern "C"
{
#include <libavutil/avutil.h>
}

namespace fpp
{
class DecoderContext;
class FrameConverter;
class VideoFilterContext;
class ResampleContext;
} // namespace fpp

namespace VexoStreamer
{
class DecoderStreamProducer : public ProducerBase
{
    Q_OBJECT
public:
    // Some 15 pictures of 1920x1080: more than half a second at 25 fps,
    // where the stages drop a picture that is a second old.
    static constexpr std::int64_t DefaultFramesHeldLimitBytes = 48LL << 20;
    // Sound packets kept until the first set-up: 10 s of a camera's G.711
    // (20 ms a packet); past it the oldest go.
    static constexpr std::size_t EarlyAudioLimit = 500;

    explicit DecoderStreamProducer(const QString& ctxProducerKey);
    ~DecoderStreamProducer() override;

    // The bound on the bytes of video frames held by receivers; set before
    // the thread starts. At least one frame is always handed out.
    void setFramesHeldLimitBytes(std::int64_t bytes) { m_framesHeldLimit = bytes; }
    // The bytes of video frames receivers hold now (any thread).
    std::int64_t framesHeldBytes() const { return m_framesHeld->load(); }

    // How the set-up finds the reader's input parameters; set before start.
    void setInputParamsLookup(InputParamsLookup lookup) { m_inputParamsLookup = std::move(lookup); }

    void initVideoDecoder(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    void initAudioDecoder(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);

signals:
    void videoFrameReady(VexoCore::TimedSharedPointer<const fpp::Frame> frame);
    void audioFrameReady(VexoCore::TimedSharedPointer<const fpp::Frame> frame);
    // After the last audio frame of an input that ended.
    void audioEnded();

public slots:
    void
    onReaderStartedSlot(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    void onVideoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    void onAudioPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    // The reader's input ended: the audio still held by the decoder and the
    // resampler goes out (the last frame may be short), then audioEnded.
    void onInputEndedSlot();

protected:
    void run() override;

private:
    ParamsList readerInputParams(const QString& kind) const;
    // Emits the frame unless the frames held would pass the bound.
    void passVideoFrame(const fpp::Frame& frame);

    std::shared_ptr<fpp::DecoderContext> m_videoDecoder;
    // To the output size and format; rebuilt when the camera's changes.
    std::shared_ptr<fpp::FrameConverter> m_videoRescaler;
    std::shared_ptr<fpp::VideoFilterContext> m_videoFilter;
    std::shared_ptr<fpp::DecoderContext> m_audioDecoder;
    std::shared_ptr<fpp::ResampleContext> m_audioResampler;
    std::shared_ptr<fpp::Parameters> m_audioInput;
    std::shared_ptr<fpp::Parameters> m_audioOutput;
    // Sound that came before the first set-up, oldest first.
    std::deque<VexoCore::TimedSharedPointer<const fpp::Packet>> m_earlyAudio;
    // Decodes the sound kept for the first set-up (or drops it, when the
    // set-up made no audio decoder).
    void decodeEarlyAudio();
    // Resamples (when needed) and emits one decoded audio frame.
    void passAudioFrame(const fpp::Frame& frame);
    // Times the resampler's frames in samples of the output rate, counted on
    // from the frames before; the input's clock re-anchors the count only
    // where it jumps (a gap, or a step back) by more than AudioJumpLimitMs.
    // Frames whose time was already sent (the input went back) are dropped.
    void stampResampled(const fpp::Frame& input, std::list<fpp::Frame>& outputs);
    // Stamps one resampled frame that starts at inputAt (samples, by the
    // input's clock); false when it is to be dropped.
    bool stampResampledFrame(fpp::Frame& out, std::int64_t inputAt, int rate);

    static constexpr std::int64_t AudioJumpLimitMs = 100;
    // The pts (in samples of m_audioRate) the next resampled frame gets;
    // AV_NOPTS_VALUE before the first.
    std::int64_t m_nextAudioPts = AV_NOPTS_VALUE;
    int m_audioRate = 0;
    // Frames dropped since the input's clock went back, and when a step
    // back was last logged (at most one line a minute).
    std::int64_t m_audioDropped = 0;
    std::int64_t m_audioStepsBack = 0;
    std::chrono::steady_clock::time_point m_audioStepLoggedAt{};
    bool m_videoReady = false;
    bool m_audioReady = false;
    InputParamsLookup m_inputParamsLookup;
    // Shared with the frames handed out, which may outlive this stage.
    std::shared_ptr<std::atomic<std::int64_t>> m_framesHeld = std::make_shared<std::atomic<std::int64_t>>(0);
    std::int64_t m_framesHeldLimit = DefaultFramesHeldLimitBytes;
    std::int64_t m_framesDropped = 0;
};
} // namespace VexoStreamer
