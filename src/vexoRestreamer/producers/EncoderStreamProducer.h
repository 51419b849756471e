#pragma once
// Pipeline stage that re-encodes a camera's decoded streams that cannot pass
// through: video to H.264, audio to AAC. The pipeline start sets it up in its
// own (manager) thread and connects the decoder's frames to it afterwards;
// frames are then encoded in the encoder's own thread. Owned by the pipeline.
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/ProducerBase.h"

#include <list>
#include <memory>
#include <mutex>

namespace fpp
{
class FrameConverter;
class EncoderContext;
class Packet;
} // namespace fpp

namespace VexoStreamer
{
class EncoderStreamProducer : public ProducerBase
{
    Q_OBJECT
public:
    static constexpr std::int64_t VideoAgeLimitTicks = 2 * TicksPerSecond;
    static constexpr std::int64_t AudioAgeLimitTicks = 5 * TicksPerSecond;

    explicit EncoderStreamProducer(const QString& ctxProducerKey);
    ~EncoderStreamProducer() override;

    // Set-up (caller's thread): open the encoders of the re-encoded kinds and
    // emit outputParamsReadySignal with the new list. Failures throw.
    void
    initVideoAndAudioEncoders(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> params);
    void initVideoEncoderOnly(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> params);
    void initAudioEncoderOnly(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> params);

signals:
    void outputParamsReadySignal(
        VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    void videoPacketReady(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    void audioPacketReady(VexoCore::TimedSharedPointer<const fpp::Packet> packet);

public slots:
    void onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame);
    void onAudioFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame);
    // The input's audio ended: the frames the encoder holds back for its
    // look-ahead go out as packets, and a fresh encoder of the same settings
    // takes whatever comes next.
    void onAudioEndedSlot();

protected:
    void run() override;

private:
    void setUp(const VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>>& params, bool video,
               bool audio);
    std::shared_ptr<fpp::Parameters> initVideoEncoder(const std::shared_ptr<fpp::Parameters>& entry);
    std::shared_ptr<fpp::Parameters> initAudioEncoder(const std::shared_ptr<fpp::Parameters>& entry);
    void emitAudioPackets(const std::list<fpp::Packet>& packets);
    std::shared_ptr<fpp::EncoderContext> videoEncoder() const;
    std::shared_ptr<fpp::EncoderContext> audioEncoder() const;

    // The set-up runs in the caller's thread: the contexts are swapped under
    // this lock, so a frame never meets a half-written field.
    mutable std::mutex m_contextMutex;
    std::shared_ptr<fpp::EncoderContext> m_videoEncoderContext;
    std::shared_ptr<fpp::EncoderContext> m_audioEncoderContext;
    // Frames whose size or format is not the encoder's (the camera changed
    // mid-stream) are converted to it; used in the encoder's thread only.
    std::unique_ptr<fpp::FrameConverter> m_videoFitter;
    const fpp::EncoderContext* m_videoFitterFor = nullptr;
    bool m_videoFitterUsed = false;
};
} // namespace VexoStreamer
