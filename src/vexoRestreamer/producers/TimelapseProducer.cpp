#include "vexoRestreamer/producers/TimelapseProducer.h"

#include "fpp/EncoderContext.h"
#include "fpp/Frame.h"
#include "fpp/FrameConverter.h"
#include "fpp/OutputFormatContext.h"
#include "fpp/Packet.h"
#include "fpp/RecordedFile.h"
#include "fpp/VideoFilterContext.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/Utils.h"
#include "vexoRestreamer/MediaClock.h"
#include "vexoRestreamer/producers/RecordingTag.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUuid>

extern "C"
{
#include <libavutil/mathematics.h>
}

namespace VexoStreamer
{
namespace
{
constexpr int GlobalHeaderFlag = 0x40; // AVFMT_GLOBALHEADER: FLV keeps the stream headers apart
// A picture on the pipeline's time line was taken at most this long before
// it reaches the recorder, and at most the camera time line's lead after;
// one further off carries stamps of another clock.
constexpr std::int64_t TimeLineLateLimitUs = 24LL * 3600 * 1000000;
constexpr std::int64_t TimeLineLeadLimitUs = 3000000;
} // namespace

TimelapseProducer::TimelapseProducer(const QMap<QString, QVariant>& settings)
    : ProducerBase(settings.value("ctxProducerKey").toString(), "timelapse"), m_settings(settings),
      m_absPath2TmlpsDir(settings.value("absPath2TmlpsDir").toString()),
      m_bufferSize(static_cast<std::int64_t>(settings.value("bufferSize").toULongLong() * 1000)),
      m_msecsToSegmentEnd(&VexoCore::Utils::msecsToEndOfHour)
{
    // Made here, not in run(): a switch sent while the thread is still
    // starting waits in its queue instead of being lost (the producer would
    // then record, or not, against the stored setting).
    connect(this, &TimelapseProducer::enabledChanged, this, &TimelapseProducer::onEnabledChanged);
}

TimelapseProducer::~TimelapseProducer()
{
    quitAndWait();
    delete m_tmHourDuration;
}

void TimelapseProducer::setSegmentTiming(std::function<quint64()> msecsToSegmentEnd, int gapMs)
{
    m_msecsToSegmentEnd = std::move(msecsToSegmentEnd);
    m_segmentGapMs = gapMs;
}

void TimelapseProducer::run()
{
    try
    {
        ProducerBase::run();
        connect(this, &TimelapseProducer::beginSignal, this, &TimelapseProducer::onBeginSlot,
                Qt::QueuedConnection);
        connect(this, &TimelapseProducer::endSignal, this, &TimelapseProducer::onEndSlot,
                Qt::QueuedConnection);
        connect(this, &TimelapseProducer::setAbsPathStorageSignal, this,
                &TimelapseProducer::setAbsPathStorageSlot);
        delete m_tmHourDuration;
        m_tmHourDuration = new QTimer();
        m_tmHourDuration->setSingleShot(true);
        m_tmHourDuration->moveToThread(this);
        connect(m_tmHourDuration, &QTimer::timeout, this, &TimelapseProducer::onHourTimeout);
        emit initFinished();
        exec();
        // The timer belongs to this thread: stop it here.
        m_tmHourDuration->stop();
    }
    VEXO_CATCH_ALL(logName())
}

void TimelapseProducer::onReaderStartedSlot(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params)
{
    try
    {
        for (const auto& entry : *output_params.data())
        {
            if (!entry || entry->type() != fpp::MediaType::Video)
                continue;
            auto params = std::make_shared<fpp::VideoParameters>();
            params->setEncoder(AV_CODEC_ID_H264);
            params->completeFrom(entry);
            params->setFormatFlags(GlobalHeaderFlag);
            m_videoParameters = params;
            m_isInited = true;
            emit ready();
        }
    }
    VEXO_CATCH_ALL(logName())
}

void TimelapseProducer::onEnabledChanged(bool enabled)
{
    try
    {
        if (enabled == m_isEnabled)
            return;
        m_isEnabled = enabled;
        if (enabled)
            emit beginSignal();
        else
            emit endSignal();
    }
    VEXO_CATCH_ALL(logName())
}

void TimelapseProducer::onEventStarted(SpDto dto)
{
    if (m_isEnabled && mode() == "event")
        onEndSlot(dto);
}

void TimelapseProducer::onEventFinished(SpDto dto)
{
    // An event that goes on in a new file leaves no time between events.
    if (dto && dto->value("continues").toBool())
        return;
    if (m_isEnabled && mode() == "event")
        onBeginSlot(dto);
}

void TimelapseProducer::onBeginSlot(SpDto dto)
{
    try
    {
        begin(dto);
    }
    VEXO_CATCH_ALL(logName())
}

void TimelapseProducer::onEndSlot(SpDto dto)
{
    try
    {
        end(dto);
    }
    VEXO_CATCH_ALL(logName())
}

void TimelapseProducer::begin(const SpDto& dto)
{
    if (!m_isEnabled || m_isShutDown)
        return;
    // A switch turned on before the camera's first picture (the stored
    // switches are applied at start-up, while the camera may still be
    // connecting) is no fault: the segment begins with the picture's
    // parameters (ready).
    if (!m_isInited)
    {
        VexoCore::Log::debug(logName(), "Timelapse waits for the camera's first picture");
        return;
    }
    // A begin while a segment is open finishes that segment first, so every
    // announced segment is also announced finished.
    if (m_isStarted)
        end(SpDto());
    // Never below the mount point of a drive that went away: tried again
    // soon, by when the server may have named another folder.
    const QString away = m_archiveDrive.problem(m_absPath2TmlpsDir);
    if (!away.isEmpty())
    {
        retrySoon();
        VEXO_THROW(QString("No timelapse file is made: %1").arg(away));
    }

    m_isStarted = true;
    m_archiveUuid = QUuid::createUuid().toString();
    // Packets of an earlier segment (and its encoder) never reach this file.
    m_packets.clear();
    m_bufferedDuration = 0;
    try
    {
        reset();
    }
    catch (...)
    {
        m_isStarted = false;
        throw;
    }
    if (!m_outputFormatContext->open({}))
    {
        // Nothing is announced for a file that cannot be written; its
        // packets go, and a new segment is tried soon (the disk may be full).
        m_isStarted = false;
        m_packets.clear();
        m_bufferedDuration = 0;
        const QString path = QString::fromStdString(m_outputFormatContext->mediaResourceLocator());
        removeSegmentFile(path, QString::fromStdString(m_outputFormatContext->lastError()));
        retrySoon();
        VEXO_THROW(QString("Failed to open %1").arg(path));
    }
    const qint64 now = nowMsecsSinceEpoch();
    const qint64 dtStart =
        dto && dto->contains("dtEnd") ? dto->value("dtEnd").toVariant().toLongLong() + 1 : now;
    m_segmentStartMs = dtStart;
    m_segmentStartOffsetMs = MediaClock::wallOffsetMs();
    m_segmentPackets = 0;
    m_firstPictureUs = m_lastPictureUs = 0;
    m_firstTakenMs = INT64_MIN;
    m_startsAfterEvent = dto && dto->contains("dtEnd");
    m_segmentFailed = false;
    m_fileWatch.watch(QString::fromStdString(m_outputFormatContext->mediaResourceLocator()));
    m_fileGoneLogged = false;
    emit timelapseStarted(VexoCore::DTO::makeShared(
        VexoCore::DTO{{"ctxProducerKey", m_ctxProducerKey},
                      {"archiveUuid", m_archiveUuid},
                      {"dtStart", dtStart},
                      {"xOffset", QDateTime::fromMSecsSinceEpoch(now).time().msecsSinceStartOfDay()},
                      {"filePath", QString::fromStdString(m_outputFormatContext->mediaResourceLocator())},
                      {"type", mode()}}));
    const quint64 ms = m_msecsToSegmentEnd();
    m_tmHourDuration->start(static_cast<int>(ms));
    VexoCore::Log::info(logName(),
                        QString("%1. _tmHourDuration start. msecsToEndOfHour: '%2', archiveUuid: '%3' ")
                            .arg(VEXO_LOCATION)
                            .arg(ms)
                            .arg(m_archiveUuid));
}

void TimelapseProducer::reset()
{
    std::optional<SpParamsList> params;
    if (m_inputParamsLookup)
        params = m_inputParamsLookup(m_ctxProducerKey);
    if (!params)
        VEXO_THROW(QString("Failed to get producer by key. key='%1'").arg(m_ctxProducerKey));
    const ParamsList input = *params->data();
    std::shared_ptr<fpp::Parameters> readerVideo;
    for (const auto& entry : input)
        if (entry && entry->type() == fpp::MediaType::Video)
        {
            readerVideo = entry;
            break;
        }
    if (!readerVideo)
        VEXO_THROW(QString("Failed to get output video params. key='%1'").arg(m_ctxProducerKey));

    auto filterParams = std::make_shared<fpp::VideoParameters>(*m_videoParameters);
    filterParams->setTimeBase(readerVideo->timeBase());
    char factor[32];
    std::snprintf(factor, sizeof factor, "%f", static_cast<double>(PtsFactor));
    m_videoFilterContext = std::make_shared<fpp::VideoFilterContext>(
        filterParams, "select='not(mod(n," + std::to_string(FrameStep) + "))',setpts=" + factor + "*PTS");
    m_frameFitter = std::make_unique<fpp::FrameConverter>(
        m_videoParameters->width(), m_videoParameters->height(), m_videoParameters->pixelFormat());
    m_frameFitterUsed = false;
    m_encoderContext =
        std::make_shared<fpp::EncoderContext>(m_videoParameters, fpp::Options{{"threads", "1"},
                                                                              {"thread_type", "slice"},
                                                                              {"preset", "ultrafast"},
                                                                              {"crf", "15"},
                                                                              {"profile", "main"},
                                                                              {"tune", "zerolatency"}});
    const QString folder = QString("%1/%2").arg(
        m_absPath2TmlpsDir,
        QDateTime::fromMSecsSinceEpoch(nowMsecsSinceEpoch(), Qt::UTC).toString("yyyy_MM_dd"));
    QDir().mkpath(folder);
    const QString path = QString("%1/%2.flv").arg(folder, m_archiveUuid);
    auto context = std::make_shared<fpp::OutputFormatContext>(path.toStdString());
    context->setTimestampsFromZero(true);
    context->setTag(RecordingTag::Name, RecordingTag::of(m_ctxProducerKey));
    context->createStream(m_videoParameters);
    m_outputFormatContext = context;
}

void TimelapseProducer::onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame)
{
    try
    {
        if (!m_isInited || !m_isStarted || !frame)
            return;
        if (payloadAgeTicks(frame) > AgeLimitTicks)
        {
            logStalePayload(logName(), VEXO_LOCATION);
            return;
        }
        if (frame->pts() == AV_NOPTS_VALUE)
            return;
        const std::int64_t ptsMs = av_rescale_q(frame->pts(), frame->timeBase(), AVRational{1, 1000});
        const std::int64_t delta = ptsMs - m_lastPtsMs;
        if (delta < 0)
        {
            VexoCore::Log::debug(logName(), "Ignoring old frame");
            return;
        }
        m_lastPtsMs = ptsMs;
        if (m_firstTakenMs == INT64_MIN)
            noteFirstPicture(*frame);
        const bool fits = m_frameFitter->matches(*frame);
        const fpp::Frame input = fits ? fpp::Frame(*frame) : m_frameFitter->convert(*frame);
        if (!fits)
        {
            if (!m_frameFitterUsed || m_frameFitter->takeShapeChange())
                VexoCore::Log::info(logName(), QString("Video changed mid-stream to %1x%2, pixel format %3")
                                                   .arg(frame->raw()->width)
                                                   .arg(frame->raw()->height)
                                                   .arg(frame->raw()->format));
            m_frameFitterUsed = true;
        }
        for (const auto& filtered : m_videoFilterContext->filter(input))
            for (const auto& packet : m_encoderContext->encode(filtered))
                m_packets.push_back(std::make_shared<fpp::Packet>(packet));
        m_bufferedDuration += delta;
        if (!writePackets())
            endFailedSegment();
        else if (m_isStarted && m_fileWatch.gone())
        {
            // Its folder was removed or its disk is gone: the recording
            // goes on in a new segment, in a new file.
            VexoCore::Log::warn(logName(),
                                QString("Timelapse file missing while it was being recorded (its folder "
                                        "removed or its disk gone): '%1'; the recording goes on in a new "
                                        "segment, and the row of the part recorded is kept")
                                    .arg(m_fileWatch.path()));
            m_fileGoneLogged = true;
            end(SpDto());
            begin(SpDto());
        }
    }
    VEXO_CATCH_ALL(logName())
}

bool TimelapseProducer::writePackets()
{
    if (m_bufferedDuration < m_bufferSize && m_packets.empty())
        return true;
    bool written = m_outputFormatContext && m_outputFormatContext->opened();
    for (const auto& packet : m_packets)
    {
        if (!written)
            break;
        // A packet FFmpeg refuses is dropped; a failed write closes the file.
        if (m_outputFormatContext->write(fpp::Packet(*packet), fpp::FormatContext::WriteMode::Direct))
        {
            const std::int64_t ts = packet->pts() != AV_NOPTS_VALUE ? packet->pts() : packet->dts();
            if (ts != AV_NOPTS_VALUE && packet->timeBase().num > 0)
            {
                const std::int64_t us = av_rescale_q(ts, packet->timeBase(), AV_TIME_BASE_Q);
                if (m_segmentPackets == 0)
                    m_firstPictureUs = m_lastPictureUs = us;
                m_firstPictureUs = std::min(m_firstPictureUs, us);
                m_lastPictureUs = std::max(m_lastPictureUs, us);
            }
            ++m_segmentPackets;
        }
        written = m_outputFormatContext->opened();
    }
    if (written)
    {
        try
        {
            m_outputFormatContext->flush();
        }
        catch (const std::exception&)
        {
            written = false;
        }
    }
    m_bufferedDuration = 0;
    m_packets.clear();
    return written;
}

void TimelapseProducer::endFailedSegment()
{
    const QString path = m_outputFormatContext
                             ? QString::fromStdString(m_outputFormatContext->mediaResourceLocator())
                             : QString();
    VexoCore::Log::error(logName(), QString("%1. Writing the timelapse file failed, the segment ends: '%2'")
                                        .arg(VEXO_LOCATION)
                                        .arg(path));
    m_segmentFailed = true;
    if (m_outputFormatContext)
    {
        // No trailer can be written where the data could not go.
        try
        {
            m_outputFormatContext->close();
        }
        catch (const std::exception&)
        {
        }
    }
    end(SpDto());
    retrySoon();
}

void TimelapseProducer::retrySoon()
{
    if (m_isShutDown || !m_isEnabled)
        return;
    const quint64 boundary = m_msecsToSegmentEnd();
    m_tmHourDuration->start(static_cast<int>(std::min<quint64>(boundary, RetryAfterFailureMs)));
}

void TimelapseProducer::noteFirstPicture(const fpp::Frame& frame)
{
    if (frame.timeBase().num <= 0 || frame.timeBase().den <= 0)
        return;
    const std::int64_t late =
        MediaClock::nowUs() - av_rescale_q(frame.pts(), frame.timeBase(), AV_TIME_BASE_Q);
    if (late < -TimeLineLeadLimitUs || late > TimeLineLateLimitUs)
        return;
    m_firstTakenMs = nowMsecsSinceEpoch() - late / 1000;
    m_firstTakenOffsetMs = MediaClock::wallOffsetMs();
}

qint64 TimelapseProducer::picturesSpanMs() const
{
    if (m_segmentPackets == 0)
        return 0;
    return (m_lastPictureUs - m_firstPictureUs) / 1000 * FrameStep;
}

bool TimelapseProducer::removeSegmentFile(const QString& path, const QString& why)
{
    if (!QFile::exists(path) || !QFile::remove(path))
        return false;
    VexoCore::Log::warn(logName(), QString("Timelapse file removed: '%1' (%2)").arg(path, why));
    return true;
}

void TimelapseProducer::end(const SpDto& dto)
{
    m_tmHourDuration->stop();
    // No open segment: nothing to finish, nothing to announce.
    if (!m_isStarted)
        return;
    if (!m_isInited)
        VEXO_THROW(QString("Timelapse thread isn't inited"));
    m_isStarted = false;
    if (!writePackets())
        m_segmentFailed = true;
    // The encoder (with its reference pictures), the filter and the fitter
    // belong to the segment: between segments (an event timelapse while an
    // event records) they hold nothing; the next segment makes its own.
    m_encoderContext.reset();
    m_videoFilterContext.reset();
    m_frameFitter.reset();
    if (m_fileWatch.gone(true) && !m_fileGoneLogged)
        VexoCore::Log::warn(logName(),
                            QString("Timelapse file missing at the end of its segment (its folder removed or "
                                    "its disk gone): '%1'; its row is kept")
                                .arg(m_fileWatch.path()));
    m_fileWatch.clear();
    // A file that cannot take its trailer still ends its segment, with what
    // it holds.
    try
    {
        m_outputFormatContext->close();
    }
    catch (const std::exception& e)
    {
        m_segmentFailed = true;
        VexoCore::Log::exception(logName(), VEXO_LOCATION, e);
    }
    // Dated by the system clock as it reads now: a segment that ran across a
    // step of it starts that much earlier or later.
    qint64 segmentStart = m_segmentStartMs + MediaClock::wallStepMsSince(m_segmentStartOffsetMs);
    // It starts when its first picture was taken, where that is known: the
    // first pictures after a start reach it up to seconds after they were
    // taken (what the camera buffered before it was read). One that began
    // at an event's end starts no earlier than that end.
    if (m_segmentPackets > 0 && m_firstTakenMs != INT64_MIN)
    {
        const qint64 taken = m_firstTakenMs + MediaClock::wallStepMsSince(m_firstTakenOffsetMs);
        segmentStart = m_startsAfterEvent ? std::max(segmentStart, taken) : taken;
    }
    // The row ends where the file's last picture was taken, counted from
    // its start by the camera's time: an event's start (which reaches back
    // by its buffered video), a late end or pictures that came in a burst
    // do not make the segment shorter or longer than its file.
    qint64 dtEnd = segmentStart + picturesSpanMs();
    // Every segment that holds video keeps its file and its row, however
    // short; one without video goes, and the announcement says so
    // ("fileRemoved"), so its row goes too.
    const QString path = QString::fromStdString(m_outputFormatContext->mediaResourceLocator());
    bool removed = false;
    if (m_segmentPackets == 0)
        removed = removeSegmentFile(path, "no video in the segment");
    else if (m_segmentFailed)
    {
        // Its row says what the file holds (which plays 30 times faster).
        const std::string file = path.toStdString();
        const fpp::RecordedFile::Content content = fpp::RecordedFile::read(file);
        std::string error;
        if (!content.holdsVideo())
            removed = removeSegmentFile(path, "no video reached the file");
        else if (content.needsRepair() && !fpp::RecordedFile::repair(file, &error))
            VexoCore::Log::warn(logName(),
                                QString("The timelapse file's length could not be written: '%1' (%2)")
                                    .arg(path, QString::fromStdString(error)));
        if (content.holdsVideo())
            dtEnd = std::min(dtEnd, segmentStart + content.videoUs / 1000 * FrameStep);
    }
    m_segmentFailed = false;
    VexoCore::DTO finished{
        {"archiveUuid", m_archiveUuid}, {"dtEnd", dtEnd}, {"type", mode()}, {"fileRemoved", removed}};
    if (segmentStart != m_segmentStartMs)
    {
        finished.insert("dtStart", segmentStart);
        finished.insert("xOffset",
                        QDateTime::fromMSecsSinceEpoch(segmentStart).time().msecsSinceStartOfDay());
    }
    emit timelapseFinished(VexoCore::DTO::makeShared(finished));
    VexoCore::Log::info(
        logName(),
        QString("%1. dtEnd '%2', archiveUuid: '%3' ").arg(VEXO_LOCATION).arg(dtEnd).arg(m_archiveUuid));
}

void TimelapseProducer::shutdownSlot()
{
    try
    {
        ProducerBase::shutdownSlot();
        m_isShutDown = true;
        if (m_isStarted)
            end(SpDto());
    }
    VEXO_CATCH_ALL(logName())
}

void TimelapseProducer::onHourTimeout()
{
    onEndSlot(SpDto());
    QThread::msleep(static_cast<unsigned long>(m_segmentGapMs));
    onBeginSlot(SpDto());
}

void TimelapseProducer::setAbsPathStorageSlot(SpDto dto)
{
    try
    {
        if (dto)
            m_absPath2TmlpsDir = dto->value("path").toString();
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
