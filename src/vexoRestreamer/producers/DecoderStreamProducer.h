#pragma once
// Second stage of a camera pipeline: decodes the reader's packets; when the
// pipeline's output format differs from the camera's, video frames also pass
// a 25 fps filter and a scaler and audio a resampler. Sets itself up at every
// announcement of the output parameters. Lives in its own thread; owned by
// the pipeline.
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/ProducerBase.h"

#include <list>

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
    explicit DecoderStreamProducer(const QString& ctxProducerKey);
    ~DecoderStreamProducer() override;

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

    std::shared_ptr<fpp::DecoderContext> m_videoDecoder;
    // To the output size and format; rebuilt when the camera's changes.
    std::shared_ptr<fpp::FrameConverter> m_videoRescaler;
    std::shared_ptr<fpp::VideoFilterContext> m_videoFilter;
    std::shared_ptr<fpp::DecoderContext> m_audioDecoder;
    std::shared_ptr<fpp::ResampleContext> m_audioResampler;
    std::shared_ptr<fpp::Parameters> m_audioInput;
    std::shared_ptr<fpp::Parameters> m_audioOutput;
    // Resamples (when needed) and emits one decoded audio frame.
    void passAudioFrame(const fpp::Frame& frame);
    // Times the resampler's frames by the input they end with.
    void stampResampled(const fpp::Frame& input, std::list<fpp::Frame>& outputs);

    std::int64_t m_nextAudioPts = AV_NOPTS_VALUE;
    AVRational m_audioTimeBase{0, 1};
    bool m_videoReady = false;
    bool m_audioReady = false;
    InputParamsLookup m_inputParamsLookup;
};
} // namespace VexoStreamer
