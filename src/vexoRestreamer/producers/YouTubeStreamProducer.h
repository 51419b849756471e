#pragma once
// Streams one camera live to an RTMP ingest (YouTube): an FLV stream with the
// pipeline's H.264 packets as they are and an AAC track of silence that is
// generated just in time to keep level with the video. Idle until
// startSignal {"serverURL", "streamKey"}; stopSignal closes the stream. While
// a stream is asked for, an ingest that cannot be reached or stops taking
// data is tried again after a pause that doubles from 2 s up to 60 s (the
// loss and the return are logged once each); an ingest that refuses the
// stream is tried again at the longest pause only; a start the camera has no
// picture for yet waits for its first one. liveStatus tells the settings page
// what the output does. Lives in its own thread (started with the reader's);
// owned by the pipeline (ContextProducer).
#include "vexoCore/DTO.h"
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/ProducerBase.h"

#include <QJsonObject>
#include <QTimer>
#include <mutex>

extern "C"
{
#include <libavutil/rational.h>
}

namespace fpp
{
class OutputFormatContext;
class InputFormatContext;
class ResampleContext;
class DecoderContext;
class EncoderContext;
} // namespace fpp

namespace VexoStreamer
{
class YouTubeStreamProducer : public ProducerBase
{
    Q_OBJECT
public:
    // Protocols the live output may use.
    static constexpr const char* ProtocolWhitelist = "rtmp,rtmps,tcp,tls";
    static QString silenceSource();

    explicit YouTubeStreamProducer(const QString& ctxProducerKey);
    ~YouTubeStreamProducer() override;

    // Entered from the pipeline's signals (queued into this thread).
    void
    onReaderStartedSlot(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    void onVideoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet);

    bool isStarted() const { return _is_started; }

    // Pauses before the next attempt after a lost or unreachable ingest.
    static constexpr int FirstRetryMs = 2000;
    static constexpr int LongestRetryMs = 60000;
    // Other pauses (tests): called before start().
    void setRetryPauses(int firstMs, int longestMs);
    // What the live output does: {"state": "off" (no stream asked for),
    // "streaming", "retrying" (with "reason" and "retryInMs", the pause
    // before the next attempt; 0 while it waits for the camera's first
    // picture) or "stopped" (with "reason": a start that can never work,
    // or one the ingest refused, then with "retryInMs", the longest pause,
    // after which it is asked again)}. Any thread.
    QJsonObject liveStatus() const;
    // The stream last asked for ({"serverURL", "streamKey"}, also when its
    // start failed); empty after stopSignal. Any thread.
    QJsonObject askedFor() const;

    // Reasons for an output that does not open, from FFmpeg's error.
    static QString openFailureReason(const std::string& ffmpegError);
    static const QString IngestRefused;

    // The output URL when serverURL and streamKey form an rtmp or rtmps URL
    // with a host and a URL-safe key; throws otherwise (the key stays out of
    // the text).
    static std::string outputUrl(const QString& serverUrl, const QString& streamKey);
    // The rule for the server URL alone: throws unless it is an rtmp or rtmps
    // URL with a host and without user-info, query or fragment.
    static void checkServerUrl(const QString& serverUrl);

signals:
    void startSignal(SpDto dto);
    void stopSignal();

protected:
    void run() override;

private:
    void onStartSlot(SpDto dto);
    void onStopSlot();
    // One attempt at the stream asked for (m_wanted).
    void attemptStart();
    void onRetryTimeout();
    // The next attempt after the pause; the first trouble is logged.
    void retryLater(const QString& reason);
    void setStatus(const QString& state, const QString& reason = QString(), int retryInMs = 0);
    void initOutput(const SpDto& dto);
    void createVideoStream();
    void createAudioStream();
    void openSilenceInput();
    void initSilenceTranscoding(const std::shared_ptr<fpp::Parameters>& silence,
                                const std::shared_ptr<fpp::Parameters>& track);
    void writeVideoPacket(const fpp::Packet& packet);
    void onAudioPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    // Whether the ingest stopped taking data (closed or a failed send).
    bool outputLost() const;
    // Ends the live output after the ingest stopped taking data.
    void stopAfterLostOutput();
    void closeOutput();

    SpParamsList _output_params;
    std::shared_ptr<fpp::OutputFormatContext> _output_format_context_youtube;
    std::shared_ptr<fpp::InputFormatContext> _input_format_context_silence;
    std::shared_ptr<fpp::ResampleContext> _resample_context_silence;
    std::shared_ptr<fpp::DecoderContext> _decoder_context_silence;
    std::shared_ptr<fpp::EncoderContext> _encoder_context_silence;
    std::atomic<bool> _is_started{false};
    std::int64_t _video_elapsed_ms = 0;
    std::int64_t _audio_elapsed_ms = 0;
    std::int64_t _first_video_dts = 0;
    std::int64_t _first_audio_dts = 0;
    AVRational _video_time_base{0, 1};
    // The start asked for, until stopSignal; null while none is.
    SpDto m_wanted;
    // Created in run(), in this thread.
    QTimer* m_retryTimer = nullptr;
    int m_firstRetryMs = FirstRetryMs;
    int m_longestRetryMs = LongestRetryMs;
    int m_retryDelayMs = FirstRetryMs;
    // The current trouble (a loss, an unreachable ingest) has been logged.
    bool m_troubleLogged = false;
    mutable std::mutex m_statusMutex;
    QJsonObject m_status{{"state", "off"}};
    QJsonObject m_askedFor;
};
} // namespace VexoStreamer
