#pragma once
// Records a camera's timelapse into the archive: keeps one decoded frame in
// 30, encodes it to H.264 and writes hourly FLV segments into "tmlps" (mode
// "event": between motion events) or "tmlpsLong" (mode "full": all the
// time). Lives in its own thread; owned by the pipeline.
#include "vexoCore/DTO.h"
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/ArchiveDrive.h"
#include "vexoRestreamer/producers/ProducerBase.h"
#include "vexoRestreamer/producers/RecordingFileWatch.h"

#include <QMap>
#include <QVariant>
#include <deque>

class QTimer;

namespace fpp
{
class FrameConverter;
class OutputFormatContext;
class VideoParameters;
class VideoFilterContext;
class EncoderContext;
class Packet;
} // namespace fpp

namespace VexoStreamer
{
class TimelapseProducer : public ProducerBase
{
    Q_OBJECT
public:
    // Whether segments are recorded (read in the recorder's own thread).
    bool isEnabled() const { return m_isEnabled; }
    // Whether segments are recorded from the thread's start on; only while
    // the thread does not run (enabledChanged switches it afterwards), so
    // that one switched off opens no segment before the switch reaches it.
    void setEnabledAtStart(bool enabled) { m_isEnabled = enabled; }
    static constexpr int FrameStep = 30;
    static constexpr float PtsFactor = 0.033333335f;
    static constexpr std::int64_t AgeLimitTicks = 5 * TicksPerSecond;
    // After a write the disk refused, a new segment is tried this often
    // until one can be written.
    static constexpr int RetryAfterFailureMs = 10000;

    explicit TimelapseProducer(const QMap<QString, QVariant>& settings);
    ~TimelapseProducer() override;

    // How reset finds the reader's input parameters; set before start.
    void setInputParamsLookup(InputParamsLookup lookup) { m_inputParamsLookup = std::move(lookup); }
    // Milliseconds until the open segment is cut (the end of the UTC hour by
    // default) and the pause before the next one; tests shorten both.
    void setSegmentTiming(std::function<quint64()> msecsToSegmentEnd, int gapMs);

    void onBeginSlot(SpDto dto);
    void onEndSlot(SpDto dto);
    void setAbsPathStorageSlot(SpDto dto);

    // The pipeline is going away (its camera removed, the server stopping):
    // the open segment ends and is announced finished, and no segment opens
    // afterwards, not even on the end of an event that ends meanwhile. Runs
    // in the producer's thread.
    void shutdownSlot() override;

signals:
    void beginSignal(SpDto dto = SpDto());
    void endSignal(SpDto dto = SpDto());
    void timelapseStarted(SpDto dto);
    void timelapseFinished(SpDto dto);
    void ready();
    void enabledChanged(bool enabled);
    void setAbsPathStorageSignal(SpDto dto);

public slots:
    void
    onReaderStartedSlot(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    void onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame);
    void onEventStarted(SpDto dto);
    void onEventFinished(SpDto dto);
    void onEnabledChanged(bool enabled);

protected:
    void run() override;

private:
    void begin(const SpDto& dto);
    void end(const SpDto& dto);
    void reset();
    // Writes the queue out; false when the file took no more (a failed
    // write closed it: disk full, I/O error). The queue is empty afterwards.
    bool writePackets();
    // After a failed write: one error line, the segment ends (and is
    // announced finished, with what its file holds); a new one is tried
    // within RetryAfterFailureMs.
    void endFailedSegment();
    void retrySoon();
    // Removes the file of a segment that holds no video, logging why.
    bool removeSegmentFile(const QString& path, const QString& why);
    // The camera's time from the segment's first picture to its last (ms).
    qint64 picturesSpanMs() const;
    // Notes when the segment's first picture was taken.
    void noteFirstPicture(const fpp::Frame& frame);
    void onHourTimeout();
    QString mode() const { return m_settings.value("mode").toString(); }

    QMap<QString, QVariant> m_settings;
    bool m_isInited = false;
    bool m_isStarted = false;
    QString m_archiveUuid;
    QString m_absPath2TmlpsDir;
    ArchiveDrive m_archiveDrive;
    std::shared_ptr<fpp::OutputFormatContext> m_outputFormatContext;
    std::shared_ptr<fpp::VideoParameters> m_videoParameters;
    std::shared_ptr<fpp::VideoFilterContext> m_videoFilterContext;
    std::shared_ptr<fpp::EncoderContext> m_encoderContext;
    std::deque<std::shared_ptr<fpp::Packet>> m_packets;
    // Frames of another size or format than the segment's (the camera
    // changed mid-stream) are converted to it before the filter.
    std::unique_ptr<fpp::FrameConverter> m_frameFitter;
    bool m_frameFitterUsed = false;
    std::int64_t m_bufferedDuration = 0;
    std::int64_t m_bufferSize = 0;
    std::int64_t m_lastPtsMs = 0;
    bool m_isEnabled = true;
    bool m_isShutDown = false;
    // The open segment: its announced start, its video packets written,
    // and whether a write to it failed.
    qint64 m_segmentStartMs = 0;
    // The system clock's offset from the steady clock when it began.
    std::int64_t m_segmentStartOffsetMs = 0;
    qint64 m_segmentPackets = 0;
    bool m_segmentFailed = false;
    // The times (us, the file's clock) of the segment's first and last
    // pictures written: the file shows the camera from the first to the
    // last, FrameStep times faster.
    std::int64_t m_firstPictureUs = 0;
    std::int64_t m_lastPictureUs = 0;
    // When the segment's first picture was taken (ms since the epoch, by
    // its time on the pipeline's time line) and the system clock's offset
    // then; INT64_MIN while unknown (no picture yet, or one stamped on
    // another clock).
    qint64 m_firstTakenMs = INT64_MIN;
    std::int64_t m_firstTakenOffsetMs = 0;
    // The segment began at an event's end: it never starts before it.
    bool m_startsAfterEvent = false;
    QTimer* m_tmHourDuration = nullptr;
    InputParamsLookup m_inputParamsLookup;
    std::function<quint64()> m_msecsToSegmentEnd;
    int m_segmentGapMs = 1000;
    // The open segment's file, looked at while it is written and at its end;
    // whether its absence was logged already.
    RecordingFileWatch m_fileWatch;
    bool m_fileGoneLogged = false;
};
} // namespace VexoStreamer
