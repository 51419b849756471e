#include "vexoRestreamer/producers/EventProducer.h"

#include "fpp/AudioParameters.h"
#include "fpp/OutputFormatContext.h"
#include "fpp/Packet.h"
#include "fpp/RecordedFile.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoRestreamer/MediaClock.h"
#include "vexoRestreamer/producers/RecordingTag.h"

#include <algorithm>
#include <climits>
#include <vector>

extern "C"
{
#include <libavutil/mathematics.h>
}

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStorageInfo>
#include <QUuid>

namespace VexoStreamer
{
namespace
{
// A picture on the pipeline's time line lies behind its reading by at most
// this much; one further off carries stamps of another clock.
constexpr std::int64_t TimeLineLateLimitUs = 24LL * 3600 * 1000000;

// A packet's start (or end) in microseconds of its own clock; INT64_MIN
// when it has no time.
std::int64_t packetTimeUs(const fpp::Packet& packet, bool end)
{
    std::int64_t ts = packet.dts() != AV_NOPTS_VALUE ? packet.dts() : packet.pts();
    if (ts == AV_NOPTS_VALUE || packet.timeBase().num == 0)
        return INT64_MIN;
    if (end)
        ts += packet.duration();
    return av_rescale_q(ts, packet.timeBase(), AV_TIME_BASE_Q);
}
} // namespace

EventProducer::EventProducer(const QString& ctxProducerKey, const QString& absPathStorage)
    : ProducerBase(ctxProducerKey, "event"), m_absPathStorage(absPathStorage)
{
    m_stopTimers = [this]()
    {
        if (m_minEventTimer)
            m_minEventTimer->stop();
        if (m_maxEventTimer)
            m_maxEventTimer->stop();
        if (m_motionTimer)
            m_motionTimer->stop();
    };
}

EventProducer::~EventProducer()
{
    quitAndWait();
}

void EventProducer::run()
{
    try
    {
        ProducerBase::run();
        auto makeTimer = [this](int intervalMs, bool singleShot)
        {
            VexoCore::SharedPointerEx<QTimer> timer(new QTimer());
            timer->setInterval(intervalMs);
            timer->setSingleShot(singleShot);
            return timer;
        };
        m_minEventTimer = makeTimer(m_timings.minEventMs, true);
        m_maxEventTimer = makeTimer(m_timings.maxEventMs, true);
        m_motionTimer = makeTimer(m_timings.motionMs, true);
        m_detectedObjectsTimer = makeTimer(m_timings.reportMs, false);
        m_audioCatchUpTimer = makeTimer(m_timings.audioCatchUpMs, true);
        connect(m_audioCatchUpTimer.data(), &QTimer::timeout, this,
                [this]()
                {
                    try
                    {
                        finishEvent();
                    }
                    VEXO_CATCH_ALL(logName())
                });
        for (const auto& timer : {m_minEventTimer, m_maxEventTimer, m_motionTimer})
            connect(timer.data(), &QTimer::timeout, this, &EventProducer::onTimeout);
        connect(m_detectedObjectsTimer.data(), &QTimer::timeout, this,
                &EventProducer::onTimoutOfDetectedObjectsTimerSlot);
        connect(this, &EventProducer::setAbsPathStorageSignal, this, &EventProducer::setAbsPathStorageSlot);
        emit initFinished();
        exec();
        // The timers belong to this thread: release them here.
        m_minEventTimer.reset();
        m_maxEventTimer.reset();
        m_motionTimer.reset();
        m_detectedObjectsTimer.reset();
        m_audioCatchUpTimer.reset();
    }
    VEXO_CATCH_ALL(logName())
}

void EventProducer::onReaderStartedSlot(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params)
{
    try
    {
        std::shared_ptr<fpp::Parameters> video;
        std::shared_ptr<fpp::Parameters> audio;
        for (const auto& entry : *output_params.data())
        {
            if (!entry)
                continue;
            std::shared_ptr<fpp::Parameters> params;
            if (entry->type() == fpp::MediaType::Video)
                params = video = std::make_shared<fpp::VideoParameters>();
            else if (entry->type() == fpp::MediaType::Audio)
                params = audio = std::make_shared<fpp::AudioParameters>();
            else
                continue;
            params->setEncoder(entry->codecId());
            params->completeFrom(entry);
        }
        // The next file has the streams of this list: a camera that lost its
        // audio gets files without an audio stream.
        m_videoParams = video;
        m_audioParams = audio;
        m_paramsReady = true;
    }
    VEXO_CATCH_ALL(logName())
}

void EventProducer::videoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet)
{
    try
    {
        packetReady(packet);
    }
    VEXO_CATCH_ALL(logName())
}

void EventProducer::audioPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet)
{
    try
    {
        packetReady(packet);
    }
    VEXO_CATCH_ALL(logName())
}

void EventProducer::packetReady(const VexoCore::TimedSharedPointer<const fpp::Packet>& packet)
{
    if (!packet)
        return;
    if (payloadAgeTicks(packet) > AgeLimitTicks)
    {
        logStalePayload(logName(), VEXO_LOCATION);
        return;
    }
    noteKeyInterval(*packet);
    if (!m_isRecording)
    {
        bufferPacket(*packet);
        // A folder back under its own path (no stand-in named) is looked
        // for once in a while.
        if (m_fileAwaitsFolder && packet->type() == fpp::MediaType::Video &&
            m_fileFailureAttempt.elapsed() >= m_timings.fileRetryMs)
            makeAwaitedFile();
        return;
    }
    if (m_catchUpToUs != INT64_MIN)
    {
        catchUpPacket(*packet);
        return;
    }
    if (packet->type() == fpp::MediaType::Video && !checkKeyframe(*packet))
        return;
    // No sound before the file's first picture: its row is dated from it.
    if (packet->type() == fpp::MediaType::Audio && !m_videoKeyframeFound)
        return;
    writePacket(*packet);
    if (m_isStartPending && m_isRecording && packet->type() == fpp::MediaType::Video)
    {
        try
        {
            announceStart(0);
        }
        catch (const std::exception& e)
        {
            fileNotMade(QString::fromStdString(e.what()));
            return;
        }
    }
    if (!m_isRecording || !m_outputFormatContext || !m_fileWatch.due())
        return;
    // What the file was given reaches the disk at each look (not only when
    // the writer's buffer fills, which takes minutes for a quiet camera), so
    // that a copy of the folder holds it up to the last second.
    try
    {
        m_outputFormatContext->flush();
    }
    catch (const std::exception&)
    {
        endFailedFile();
        return;
    }
    if (m_fileWatch.gone())
        continueInNewFile();
}

void EventProducer::continueInNewFile()
{
    const QString path = m_fileWatch.path();
    const bool replaced = m_fileWatch.replaced();
    const bool pending = m_isStartPending;
    m_fileWatch.clear();
    if (replaced)
        VexoCore::Log::warn(logName(),
                            QString("Event file replaced by another file while it was being recorded (its "
                                    "folder replaced by a copy): '%1'; its row ends with what the file there "
                                    "holds, and the event goes on in a new file from that file's end")
                                .arg(path));
    else
        VexoCore::Log::warn(
            logName(), QString("Event file missing while it was being recorded (it or its folder removed "
                               "or its disk gone): '%1'; the event goes on in a new file, and the "
                               "row of what was recorded is kept")
                           .arg(path));
    if (m_outputFormatContext)
    {
        try
        {
            m_outputFormatContext->close();
        }
        catch (const std::exception&)
        {
            // Its trailer had nowhere to go: what reached the file is all.
        }
        m_outputFormatContext.reset();
    }
    // A copy of a file that had no picture yet has no row either.
    if (replaced && pending)
        removeFileWithoutPicture(path);
    // The file at the path holds the video up to the copy's end; the
    // pictures after it are only in the file moved away with the folder.
    qint64 dtEnd = endOfWrittenVideoMs();
    bool removed = false;
    std::deque<fpp::Packet> next;
    if (replaced)
    {
        const std::int64_t copyEndUs = m_isStartSent ? endOfCopy(path) : INT64_MIN;
        if (m_isStartSent && copyEndUs == INT64_MIN)
        {
            removed = true;
            dtEnd = recordingStartMs();
        }
        else if (copyEndUs != INT64_MIN)
            dtEnd = recordingStartMs() + (copyEndUs - m_fileZeroUs) / 1000;
        next = writtenSince(copyEndUs);
    }
    else
        next.swap(m_lastPictures);
    m_written.clear();
    m_writtenBytes = 0;
    m_lastPictures.clear();
    m_catchUpToUs = INT64_MIN;
    m_videoEndUs = INT64_MIN;
    m_videoStartUs = INT64_MIN;
    m_videoFrameUs = 0;
    m_audioEndUs = INT64_MIN;
    m_isRecording = false;
    if (m_detectedObjectsTimer)
        m_detectedObjectsTimer->stop();
    m_isStartPending = false;
    if (m_isStartSent)
    {
        m_isStartSent = false;
        // "continues": the event itself goes on, so the event timelapse
        // opens no segment in between.
        announceFinished(dtEnd, removed, true);
    }
    // The new file starts with those pictures, from a key picture on.
    for (const fpp::Packet& packet : m_packetBuffer)
        next.push_back(packet);
    m_packetBuffer.swap(next);
    // The event's timers run on; a file that cannot be made ends it.
    try
    {
        startEvent();
    }
    catch (const std::exception& e)
    {
        fileNotMade(QString::fromStdString(e.what()));
    }
}

std::int64_t EventProducer::endOfCopy(const QString& path)
{
    const std::string file = path.toStdString();
    const fpp::RecordedFile::Content content = fpp::RecordedFile::read(file);
    if (!content.holdsVideo() || m_fileZeroUs == INT64_MIN)
    {
        removeUnwrittenFile(path, "the copy put in its place holds no video of it");
        return INT64_MIN;
    }
    std::string error;
    if (content.needsRepair() && !fpp::RecordedFile::repair(file, &error))
        VexoCore::Log::warn(logName(), QString("The event file's length could not be written: '%1' (%2)")
                                           .arg(path, QString::fromStdString(error)));
    VexoCore::Log::info(logName(), QString("The event file put in its place ends after %1 ms of video: '%2'")
                                       .arg(content.videoUs / 1000)
                                       .arg(path));
    return m_fileZeroUs + content.videoUs;
}

std::deque<fpp::Packet> EventProducer::writtenSince(std::int64_t us) const
{
    const auto isKey = [](const fpp::Packet& packet)
    { return packet.type() == fpp::MediaType::Video && packet.isKeyframe(); };
    auto from = m_written.end();
    for (auto it = m_written.begin(); it != m_written.end(); ++it)
        if (isKey(*it) && (from == m_written.end() || us == INT64_MIN || packetTimeUs(*it, false) <= us))
        {
            from = it;
            if (us == INT64_MIN)
                break;
        }
    if (from != m_written.end() && us != INT64_MIN && packetTimeUs(*from, false) > us)
        VexoCore::Log::warn(logName(),
                            QString("The event file put in its place ends %1 ms before the earliest picture "
                                    "still kept: that video is only in the file moved away")
                                .arg((packetTimeUs(*from, false) - us) / 1000));
    return std::deque<fpp::Packet>(from, m_written.end());
}

void EventProducer::keepWritten(const fpp::Packet& packet)
{
    const auto isKey = [](const fpp::Packet& p)
    { return p.type() == fpp::MediaType::Video && p.isKeyframe(); };
    m_written.push_back(packet);
    m_writtenBytes += packet.raw()->size;
    const std::size_t capacity = PacketBufferCapacity;
    // Whole groups go from the front while the rest holds the capacity; a
    // last group past the byte bound loses its front.
    while (m_written.size() > capacity)
    {
        const auto second = std::find_if(m_written.begin() + 1, m_written.end(), isKey);
        if (second == m_written.end())
        {
            if (m_writtenBytes <= bufferBoundBytes())
                return;
            m_writtenBytes -= m_written.front().raw()->size;
            m_written.pop_front();
            continue;
        }
        if (std::size_t(m_written.end() - second) < capacity && m_writtenBytes <= bufferBoundBytes())
            return;
        for (auto it = m_written.begin(); it != second; ++it)
            m_writtenBytes -= it->raw()->size;
        m_written.erase(m_written.begin(), second);
    }
}

void EventProducer::keepLastPictures(const fpp::Packet& packet)
{
    if (packet.type() == fpp::MediaType::Video && packet.isKeyframe())
        m_lastPictures.clear();
    m_lastPictures.push_back(packet);
    trimToCapacity(m_lastPictures);
}

void EventProducer::fileNotMade(const QString& why)
{
    const QString away = m_archiveDrive.problem(m_absPathStorage);
    if (away.isEmpty() || !m_isEventRunning || m_isStopping)
    {
        m_fileAwaitsFolder = false;
        endEventWithoutFile(why);
        return;
    }
    // The archive folder is away (its drive unmounted or swapped): the
    // server names a stand-in folder within seconds. The event goes on
    // meanwhile, its pictures gather in the pre-buffer, and its file is
    // made as soon as a folder is usable.
    if (!m_fileAwaitsFolder)
        VexoCore::Log::warn(logName(), QString("The event's file waits for a usable archive folder: %1; the "
                                               "event goes on and its pictures are kept meanwhile")
                                           .arg(away));
    m_fileAwaitsFolder = true;
    m_fileFailureAttempt.start();
}

void EventProducer::makeAwaitedFile()
{
    m_fileFailureAttempt.start();
    if (!m_archiveDrive.problem(m_absPathStorage).isEmpty())
        return;
    m_fileAwaitsFolder = false;
    try
    {
        startEvent();
    }
    catch (const std::exception& e)
    {
        fileNotMade(QString::fromStdString(e.what()));
    }
}

void EventProducer::endEventWithoutFile(const QString& why)
{
    m_stopTimers();
    m_outputFormatContext.reset();
    m_fileWatch.clear();
    m_catchUpToUs = INT64_MIN;
    m_isRecording = false;
    m_isEventRunning = false;
    m_isStartPending = false;
    m_detectedObjects.clear();
    if (m_detectedObjectsTimer)
        m_detectedObjectsTimer->stop();
    ++m_fileFailures;
    m_fileFailureAttempt.start();
    if (m_fileFailures > 1 && m_fileFailureLog.isValid() &&
        m_fileFailureLog.elapsed() < FileFailureLogIntervalMs)
        return;
    m_fileFailureLog.start();
    VexoCore::Log::error(logName(),
                         QString("The event's file could not be made: %1; the event ends, the next "
                                 "motion starts a new one (%2 in a row so far)")
                             .arg(why)
                             .arg(m_fileFailures));
}

void EventProducer::bufferPacket(const fpp::Packet& packet)
{
    // A key picture after a hole in the camera's pictures (it dropped or
    // hung): the pre-buffer starts again with it, so that the next event
    // does not reach back across the hole (what came before it is in the
    // last event's file, or was before that event's motion).
    if (packet.type() == fpp::MediaType::Video && packet.isKeyframe() && holeBefore(packet))
        m_packetBuffer.clear();
    m_packetBuffer.push_back(packet);
    trimToCapacity(m_packetBuffer);
}

bool EventProducer::holeBefore(const fpp::Packet& packet) const
{
    std::int64_t later = packetTimeUs(packet, false);
    if (later == INT64_MIN)
        return false;
    for (auto it = m_packetBuffer.rbegin(); it != m_packetBuffer.rend(); ++it)
    {
        if (it->type() != fpp::MediaType::Video)
            continue;
        const std::int64_t at = packetTimeUs(*it, false);
        if (at == INT64_MIN)
            continue;
        if (later - at > HoleUs)
            return true;
        later = std::min(later, at);
    }
    return false;
}

void EventProducer::noteKeyInterval(const fpp::Packet& packet)
{
    if (packet.type() == fpp::MediaType::Video && packet.isKeyframe())
    {
        if (m_sinceKeyBytes >= 0)
            m_keyIntervalBytes = m_sinceKeyBytes;
        m_sinceKeyBytes = 0;
    }
    if (m_sinceKeyBytes >= 0)
        m_sinceKeyBytes += packet.raw()->size;
}

qint64 EventProducer::bufferBoundBytes() const
{
    return std::min(PacketBufferHardMaxBytes,
                    std::max(PacketBufferMaxBytes, m_keyIntervalBytes + m_keyIntervalBytes / 4));
}

void EventProducer::trimToCapacity(std::deque<fpp::Packet>& buffer) const
{
    const auto isKey = [](const fpp::Packet& packet)
    { return packet.type() == fpp::MediaType::Video && packet.isKeyframe(); };
    if (buffer.size() <= std::size_t(PacketBufferCapacity))
        return;
    qint64 bytes = 0;
    for (const fpp::Packet& packet : buffer)
        bytes += packet.raw()->size;
    while (buffer.size() > std::size_t(PacketBufferCapacity))
    {
        // The front is the buffer's last key picture: the pictures after it
        // need it, and the next file begins with it.
        if (isKey(buffer.front()) && bytes <= bufferBoundBytes() &&
            std::none_of(buffer.begin() + 1, buffer.end(), isKey))
            return;
        bytes -= buffer.front().raw()->size;
        buffer.pop_front();
    }
}

bool EventProducer::checkKeyframe(const fpp::Packet& packet)
{
    if (packet.type() == fpp::MediaType::Video)
    {
        if (!m_videoKeyframeFound)
            m_videoKeyframeFound = packet.isKeyframe();
        return m_videoKeyframeFound;
    }
    if (packet.type() == fpp::MediaType::Audio)
    {
        if (!m_audioKeyframeFound)
            m_audioKeyframeFound = packet.isKeyframe();
        return m_audioKeyframeFound;
    }
    throw std::runtime_error("VexoStreamer::EventProducer::checkKeyframe failed: got " + packet.toString());
}

void EventProducer::writePacket(const fpp::Packet& packet)
{
    if (!m_outputFormatContext)
        return;
    // A file made without an audio stream takes no audio packets.
    if (packet.type() == fpp::MediaType::Audio && !m_fileHasAudio)
        return;
    if (!m_outputFormatContext->write(fpp::Packet(packet), fpp::FormatContext::WriteMode::Direct))
    {
        // A packet FFmpeg refuses is dropped; a file that takes no more ends.
        if (!m_outputFormatContext->opened())
            endFailedFile();
        return;
    }
    keepLastPictures(packet);
    keepWritten(packet);
    const std::int64_t start = packetTimeUs(packet, false);
    if (start == INT64_MIN)
        return;
    if (m_fileZeroUs == INT64_MIN)
        m_fileZeroUs = start;
    if (packet.type() == fpp::MediaType::Audio)
    {
        m_audioEndUs = std::max(m_audioEndUs, packetTimeUs(packet, true));
        m_fileEndUs = std::max(m_fileEndUs, m_audioEndUs);
        return;
    }
    // A video packet without a duration (a camera's, an encoder's) lasts
    // until the next one: the last one as long as the one before it.
    if (m_videoStartUs != INT64_MIN && start > m_videoStartUs)
        m_videoFrameUs = start - m_videoStartUs;
    m_videoStartUs = std::max(m_videoStartUs, start);
    const std::int64_t end = packet.duration() > 0 ? packetTimeUs(packet, true) : start + m_videoFrameUs;
    m_videoEndUs = std::max(m_videoEndUs, end);
    m_fileEndUs = std::max(m_fileEndUs, m_videoEndUs);
}

void EventProducer::finishEventWithItsAudio()
{
    if (!m_outputFormatContext || !m_fileHasAudio || m_videoEndUs == INT64_MIN ||
        m_audioEndUs >= m_videoEndUs)
    {
        finishEvent();
        return;
    }
    m_catchUpToUs = m_videoEndUs;
    m_audioCatchUpTimer->start(m_timings.audioCatchUpMs);
}

void EventProducer::catchUpPacket(const fpp::Packet& packet)
{
    // The next event's pre-buffer starts here.
    bufferPacket(packet);
    if (packet.type() != fpp::MediaType::Audio)
        return;
    if (packetTimeUs(packet, false) < m_catchUpToUs)
        writePacket(packet);
    if (m_audioEndUs >= m_catchUpToUs || packetTimeUs(packet, false) >= m_catchUpToUs)
        finishEvent();
}

void EventProducer::onMotionDetectedSlot()
{
    try
    {
        if (m_isStopping)
            return;
        // Motion while the last file waits for its audio: that file ends
        // now and a new event begins.
        if (m_catchUpToUs != INT64_MIN)
            finishEvent();
        m_motionTimer->start();
        if (m_isEventRunning)
            return;
        // The archive could not take the last event's file: a new one is
        // tried once in a while, not at every motion signal.
        if (m_fileFailures > 0 && m_fileFailureAttempt.isValid() &&
            m_fileFailureAttempt.elapsed() < m_timings.fileRetryMs)
            return;
        m_isEventRunning = true;
        m_maxEventTimer->start();
        m_minEventTimer->start();
        try
        {
            startEvent();
        }
        catch (const std::exception& e)
        {
            fileNotMade(QString::fromStdString(e.what()));
        }
    }
    VEXO_CATCH_ALL(logName())
}

void EventProducer::startEvent()
{
    m_detectedObjects.clear();
    m_archiveUuid = QUuid::createUuid().toString();
    if (!m_paramsReady || !m_videoParams)
        return;
    createEventFile();
    const QString path = QString::fromStdString(m_outputFormatContext->mediaResourceLocator());
    if (!m_outputFormatContext->open({}))
    {
        const QString why = QString::fromStdString(m_outputFormatContext->lastError());
        m_outputFormatContext.reset();
        removeUnwrittenFile(path, why);
        throw std::runtime_error("Failed to open " + path.toStdString());
    }
    m_isRecording = true;
    m_personNamed = false;
    m_isStartPending = false;
    m_fileWatch.watch(path);
    // The file begins with the video buffered before the motion: the
    // recording starts that much earlier. A buffer without a key picture
    // gives the file nothing: it starts with the next key picture, and the
    // archive hears of it then.
    const qint64 bufferedMs = writePacketBuffer();
    if (bufferedMs < 0 && m_outputFormatContext)
    {
        m_isStartPending = true;
        return;
    }
    announceStart(bufferedMs);
}

void EventProducer::announceStart(qint64 bufferedMs)
{
    const QString path = m_fileWatch.path();
    // The archive hears of a file only once its start is on the disk.
    QString unwritten;
    if (!m_outputFormatContext || !m_outputFormatContext->opened())
        unwritten = "its first packets could not be written";
    else
        try
        {
            m_outputFormatContext->flush();
        }
        catch (const std::exception& e)
        {
            unwritten = QString::fromStdString(e.what());
        }
    if (!unwritten.isEmpty())
    {
        m_fileWatch.clear();
        m_outputFormatContext.reset();
        m_isRecording = false;
        m_isStartPending = false;
        if (!path.isEmpty())
            removeUnwrittenFile(path, unwritten);
        throw std::runtime_error("Failed to write " + path.toStdString());
    }
    m_isStartPending = false;
    if (m_fileFailures > 0)
        VexoCore::Log::info(
            logName(),
            QString("Event recording works again, after %1 events without a file").arg(m_fileFailures));
    m_fileFailures = 0;

    // The newest picture written may have been taken a while ago (read
    // late, after a stall, or handed on late by a busy pipeline): the file
    // starts that much earlier still. Its time on the pipeline's time line
    // tells (a packet stamped on another clock is not on the time line).
    qint64 lateMs = 0;
    if (m_videoStartUs != INT64_MIN)
    {
        const std::int64_t lateUs = MediaClock::nowUs() - m_videoStartUs;
        if (lateUs > 0 && lateUs <= TimeLineLateLimitUs)
            lateMs = lateUs / 1000;
    }
    const qint64 now = nowMsecsSinceEpoch() - bufferedMs - lateMs;
    m_eventStartMs = now;
    m_eventStartOffsetMs = MediaClock::wallOffsetMs();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(now);
    emit eventStartedSignal(
        VexoCore::DTO::makeShared(VexoCore::DTO{{"ctxProducerKey", m_ctxProducerKey},
                                                {"archiveUuid", m_archiveUuid},
                                                {"dtStart", now},
                                                {"xOffset", local.time().msecsSinceStartOfDay()},
                                                {"filePath", path}}));
    m_isStartSent = true;
    m_detectedObjectsTimer->start(m_timings.reportMs);
}

void EventProducer::createEventFile()
{
    const QString date = QDateTime::fromMSecsSinceEpoch(nowMsecsSinceEpoch(), Qt::UTC).toString("yyyy_MM_dd");
    const QString folder = QString("%1/%2").arg(m_absPathStorage, date);
    // Never below the mount point of a drive that went away.
    const QString away = m_archiveDrive.problem(m_absPathStorage);
    if (!away.isEmpty())
        throw std::runtime_error(away.toStdString());
    // A folder that cannot be made (its name taken by a plain file, its disk
    // gone) or a disk without room fails here, before a file is made.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("the folder '" + folder.toStdString() + "' cannot be made");
    const QStorageInfo disk(folder);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < MinFreeBytes)
        throw std::runtime_error("no room left on the disk of '" + folder.toStdString() + "'");
    const QString path = QString("%1/%3.flv").arg(folder, m_archiveUuid);
    auto context = std::make_shared<fpp::OutputFormatContext>(path.toStdString());
    context->setTimestampsFromZero(true);
    context->setTag(RecordingTag::Name, RecordingTag::of(m_ctxProducerKey));
    context->createStream(m_videoParams);
    m_fileHasAudio = static_cast<bool>(m_audioParams);
    if (m_audioParams)
        context->createStream(m_audioParams);
    m_outputFormatContext = context;
    m_fileZeroUs = INT64_MIN;
    m_fileEndUs = INT64_MIN;
    m_lastPictures.clear();
    m_written.clear();
    m_writtenBytes = 0;
}

qint64 EventProducer::writePacketBuffer()
{
    m_videoKeyframeFound = false;
    m_audioKeyframeFound = false;
    std::deque<fpp::Packet> buffer;
    buffer.swap(m_packetBuffer);
    std::vector<const fpp::Packet*> accepted;
    const auto timeUs = &packetTimeUs;
    std::int64_t videoStartUs = INT64_MIN;
    for (const auto& packet : buffer)
        if (checkKeyframe(packet))
        {
            accepted.push_back(&packet);
            if (packet.type() == fpp::MediaType::Video && videoStartUs == INT64_MIN)
                videoStartUs = timeUs(packet, false);
        }
    // Re-encoded audio lags its video on the way here, so the buffer holds
    // audio from before the first key frame: the file's audio starts with
    // the picture, and the file's time 0 is its earliest packet.
    std::int64_t earliestUs = INT64_MAX;
    std::vector<const fpp::Packet*> written;
    for (const fpp::Packet* packet : accepted)
    {
        if (packet->type() == fpp::MediaType::Audio &&
            (videoStartUs == INT64_MIN || timeUs(*packet, true) <= videoStartUs))
            continue;
        written.push_back(packet);
        const std::int64_t start = timeUs(*packet, false);
        if (start != INT64_MIN)
            earliestUs = std::min(earliestUs, start);
    }
    // The buffer is in arrival order, in which the lagging audio comes
    // late: the file gets its packets in time order, each stream's own order
    // kept.
    std::stable_sort(written.begin(), written.end(),
                     [&timeUs](const fpp::Packet* a, const fpp::Packet* b)
                     { return timeUs(*a, false) < timeUs(*b, false); });
    if (m_outputFormatContext && earliestUs != INT64_MAX)
    {
        m_outputFormatContext->setZeroTime(earliestUs);
        m_fileZeroUs = earliestUs;
    }
    // The span of buffered video written, from the first key frame on.
    std::int64_t lastVideoUs = INT64_MIN;
    for (const fpp::Packet* packet : written)
    {
        writePacket(*packet);
        if (packet->type() == fpp::MediaType::Video)
            lastVideoUs = std::max(lastVideoUs, timeUs(*packet, false));
    }
    if (videoStartUs == INT64_MIN || lastVideoUs == INT64_MIN)
        return -1;
    if (lastVideoUs < videoStartUs)
        return 0;
    return (lastVideoUs - videoStartUs) / 1000;
}

void EventProducer::onTimeout()
{
    try
    {
        if (!m_maxEventTimer->isActive() || (!m_motionTimer->isActive() && !m_minEventTimer->isActive()))
        {
            m_stopTimers();
            finishEventWithItsAudio();
        }
    }
    VEXO_CATCH_ALL(logName())
}

void EventProducer::finishEvent()
{
    if (m_audioCatchUpTimer)
        m_audioCatchUpTimer->stop();
    if (m_fileAwaitsFolder)
    {
        // The event ends while its file waits for its folder: made now if
        // the folder is back (the event's pictures are in the pre-buffer),
        // else the event ends without one.
        makeAwaitedFile();
        if (m_fileAwaitsFolder)
        {
            m_fileAwaitsFolder = false;
            const QString away = m_archiveDrive.problem(m_absPathStorage);
            endEventWithoutFile(away.isEmpty() ? QString("its archive folder was away") : away);
        }
    }
    // The recording ends with its last packet, not when its timers say: a
    // camera that froze or a stalled server added no video.
    qint64 dtEnd = m_isStartSent ? endOfWrittenVideoMs() : nowMsecsSinceEpoch();
    m_catchUpToUs = INT64_MIN;
    m_videoEndUs = INT64_MIN;
    m_videoStartUs = INT64_MIN;
    m_videoFrameUs = 0;
    m_audioEndUs = INT64_MIN;
    bool removed = false;
    const bool pending = m_isStartPending;
    m_isStartPending = false;

    if (m_outputFormatContext)
    {
        // The trailer is a write too: a file that cannot take it ends with
        // what it holds.
        const QString path = QString::fromStdString(m_outputFormatContext->mediaResourceLocator());
        if (m_fileWatch.gone(true))
            VexoCore::Log::warn(
                logName(), QString("Event file missing at the end of its recording (its folder removed or "
                                   "its disk gone): '%1'; its row is kept")
                               .arg(path));
        m_fileWatch.clear();
        try
        {
            m_outputFormatContext->close();
        }
        catch (const std::exception& e)
        {
            VexoCore::Log::error(logName(), QString("Closing the event file failed: '%1' (%2)")
                                                .arg(path, QString::fromStdString(e.what())));
            if (m_isStartSent)
                dtEnd = endOfWrittenFile(path, &removed);
        }
        m_outputFormatContext.reset();
        if (pending)
            removeFileWithoutPicture(path);
    }
    // The next event starts with this one's last pictures: motion that goes
    // on loses none between the two files.
    if (!m_lastPictures.empty())
    {
        for (const fpp::Packet& packet : m_packetBuffer)
            m_lastPictures.push_back(packet);
        trimToCapacity(m_lastPictures);
        m_packetBuffer.swap(m_lastPictures);
        m_lastPictures.clear();
    }
    m_written.clear();
    m_writtenBytes = 0;
    const bool startSent = m_isStartSent;
    m_isRecording = false;
    m_isEventRunning = false;
    m_isStartSent = false;
    // What was seen since the last report reaches the row before its end.
    if (startSent)
        reportDetectedObjects();
    m_detectedObjects.clear();
    if (startSent)
        announceFinished(dtEnd, removed);
    if (m_detectedObjectsTimer)
        m_detectedObjectsTimer->stop();
}

qint64 EventProducer::recordingStartMs() const
{
    return m_eventStartMs + MediaClock::wallStepMsSince(m_eventStartOffsetMs);
}

qint64 EventProducer::endOfWrittenVideoMs() const
{
    const qint64 start = recordingStartMs();
    if (m_fileZeroUs == INT64_MIN || m_fileEndUs == INT64_MIN || m_fileEndUs < m_fileZeroUs)
        return start;
    return start + (m_fileEndUs - m_fileZeroUs) / 1000;
}

void EventProducer::announceFinished(qint64 dtEnd, bool removed, bool continues)
{
    VexoCore::DTO dto{{"archiveUuid", m_archiveUuid}, {"dtEnd", dtEnd}, {"fileRemoved", removed}};
    if (continues)
        dto.insert("continues", true);
    const qint64 start = recordingStartMs();
    if (start != m_eventStartMs)
    {
        dto.insert("dtStart", start);
        dto.insert("xOffset", QDateTime::fromMSecsSinceEpoch(start).time().msecsSinceStartOfDay());
    }
    emit eventFinishedSignal(VexoCore::DTO::makeShared(dto));
}

void EventProducer::endFailedFile()
{
    const QString path = QString::fromStdString(m_outputFormatContext->mediaResourceLocator());
    VexoCore::Log::error(logName(),
                         QString("Writing the event file failed, the recording ends: '%1'").arg(path));
    m_fileWatch.clear();
    m_outputFormatContext.reset();
    m_catchUpToUs = INT64_MIN;
    if (m_audioCatchUpTimer)
        m_audioCatchUpTimer->stop();
    m_isRecording = false;
    if (m_detectedObjectsTimer)
        m_detectedObjectsTimer->stop();
    // The event ends with its file: the next motion tries a new one.
    m_stopTimers();
    m_isEventRunning = false;
    m_lastPictures.clear();
    m_written.clear();
    m_writtenBytes = 0;
    if (!m_isStartSent)
    {
        if (m_isStartPending)
            removeUnwrittenFile(path, "its first picture could not be written");
        m_isStartPending = false;
        m_detectedObjects.clear();
        return;
    }
    m_isStartSent = false;
    reportDetectedObjects();
    m_detectedObjects.clear();
    bool removed = false;
    const qint64 dtEnd = endOfWrittenFile(path, &removed);
    announceFinished(dtEnd, removed);
}

qint64 EventProducer::endOfWrittenFile(const QString& path, bool* removed)
{
    const std::string file = path.toStdString();
    const fpp::RecordedFile::Content content = fpp::RecordedFile::read(file);
    if (!content.holdsVideo())
    {
        removeUnwrittenFile(path, "no video reached it");
        *removed = true;
        return recordingStartMs();
    }
    std::string error;
    if (content.needsRepair() && !fpp::RecordedFile::repair(file, &error))
        VexoCore::Log::warn(logName(), QString("The event file's length could not be written: '%1' (%2)")
                                           .arg(path, QString::fromStdString(error)));
    VexoCore::Log::info(
        logName(),
        QString("The event file ends after %1 ms of video: '%2'").arg(content.videoUs / 1000).arg(path));
    return recordingStartMs() + content.videoUs / 1000;
}

void EventProducer::removeFileWithoutPicture(const QString& path)
{
    if (!QFile::exists(path))
        return;
    QFile::remove(path);
    VexoCore::Log::info(
        logName(),
        QString("Event file removed, no key picture reached it before the event ended: '%1'").arg(path));
}

void EventProducer::removeUnwrittenFile(const QString& path, const QString& why)
{
    if (!QFile::exists(path))
        return;
    QFile::remove(path);
    VexoCore::Log::warn(logName(),
                        QString("Event file removed, it could not be written: '%1' (%2)").arg(path, why));
}

void EventProducer::onObjectDetectedSlot(SpDto dto)
{
    try
    {
        if (!m_isRecording || !dto || !dto->contains("objects"))
            return;
        for (const auto& value : dto->value("objects").toArray())
        {
            const QJsonObject element = value.toObject();
            if (!element.contains("percent") || element.value("percent").toDouble() < 0.3)
                continue;
            QString key = element.value("objectName").toString();
            if (key == "name" && m_detectedObjects.contains("person"))
            {
                m_personNamed = true;
                m_detectedObjects.remove("person");
            }
            if (key == "person" && m_personNamed)
                continue;
            if (key == "licplate" || key == "name")
                key = element.value("text").toString();
            m_detectedObjects[key] =
                m_detectedObjects.contains(key) ? m_detectedObjects.value(key).toLongLong() + 1 : QVariant(1);
        }
    }
    VEXO_CATCH_ALL(logName())
}

void EventProducer::onTimoutOfDetectedObjectsTimerSlot()
{
    try
    {
        reportDetectedObjects();
    }
    VEXO_CATCH_ALL(logName())
}

void EventProducer::reportDetectedObjects()
{
    const QJsonObject objects = QJsonObject::fromVariantMap(m_detectedObjects);
    if (!objects.isEmpty())
        emit mapOfDetectedObjectsSignal(VexoCore::DTO::makeShared(VexoCore::DTO{
            {"objects", objects}, {"ctxProducerKey", m_ctxProducerKey}, {"archiveUuid", m_archiveUuid}}));
}

void EventProducer::setAbsPathStorageSlot(SpDto dto)
{
    try
    {
        if (dto)
            m_absPathStorage = dto->value("path").toString();
        if (m_fileAwaitsFolder)
            makeAwaitedFile();
    }
    VEXO_CATCH_ALL(logName())
}

void EventProducer::endForStop()
{
    m_isStopping = true;
    shutdownSlot();
}

void EventProducer::shutdownSlot()
{
    try
    {
        ProducerBase::shutdownSlot();
        m_stopTimers();
        finishEvent();
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
