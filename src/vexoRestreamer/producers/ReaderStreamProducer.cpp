#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include "fpp/InputFormatContext.h"
#include "fpp/Logger.h"
#include "fpp/Packet.h"
#include "fpp/Parameters.h"
#include "fpp/Stream.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SecretMask.h"
#include "vexoRestreamer/MediaClock.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <thread>

extern "C"
{
#include <libavutil/mathematics.h>
}

namespace VexoStreamer
{
namespace
{
QVector<QRect> systemScreens()
{
    QVector<QRect> out;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (QScreen* screen : QGuiApplication::screens())
            out << screen->geometry();
    return out;
}

ReaderStreamProducer::ScreenList& screenList()
{
    static ReaderStreamProducer::ScreenList list = &systemScreens;
    return list;
}
} // namespace

ReaderStreamProducer::ReaderStreamProducer(const QString& ctxProducerKey)
    : ProducerBase(ctxProducerKey, "reader"), m_linkLog(logName())
{
}

ReaderStreamProducer::~ReaderStreamProducer()
{
    m_stop = true;
    quitAndWait();
}

void ReaderStreamProducer::setScreenList(ScreenList screens)
{
    screenList() = screens ? std::move(screens) : ScreenList(&systemScreens);
}

std::string ReaderStreamProducer::protocolWhitelist(std::uint8_t streamType)
{
    if (streamType == RtspCamera)
        return "rtsp,rtsps,tcp,udp,rtp,srtp,tls";
    return "file";
}

std::shared_ptr<fpp::InputFormatContext> ReaderStreamProducer::makeInput(std::uint8_t streamType,
                                                                         const std::string& input)
{
    if (streamType == RtspCamera)
    {
        const QString text = QString::fromStdString(input);
        if (!text.startsWith("rtsp://", Qt::CaseInsensitive) &&
            !text.startsWith("rtsps://", Qt::CaseInsensitive))
            return nullptr;
    }
    auto context = std::make_shared<fpp::InputFormatContext>(input, nullptr);
    context->setProtocolWhitelist(protocolWhitelist(streamType));
    return context;
}

void ReaderStreamProducer::setPauses(int retryPauseMs, int endOfStreamPauseMs)
{
    m_retryPauseMs = retryPauseMs;
    m_endOfStreamPauseMs = endOfStreamPauseMs;
}

VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> ReaderStreamProducer::inputParams() const
{
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    return m_inputParams;
}

void ReaderStreamProducer::run()
{
    try
    {
        ProducerBase::run();
        connect(this, &ReaderStreamProducer::startReadSignal, this, &ReaderStreamProducer::startReadSlot,
                Qt::QueuedConnection);
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
}

void ReaderStreamProducer::pause(int ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
}

void ReaderStreamProducer::restart()
{
    emit startReadSignal(m_sourcePath, m_streamType);
}

void ReaderStreamProducer::restartAfterFailure()
{
    // A camera that fails before its first packet (an open that throws, a
    // first read that fails, one that accepts and drops connections) is
    // tried again after a pause that doubles up to 16 retry pauses; one
    // that failed while delivering is reopened at once.
    if (m_packetsThisStart == 0)
    {
        m_failedStarts = std::min(m_failedStarts + 1, 5);
        pause(m_retryPauseMs * (1 << (m_failedStarts - 1)));
    }
    else
        m_failedStarts = 0;
    if (!m_stop)
        restart();
}

void ReaderStreamProducer::startReadSlot(QString sourcePath, uint8_t streamType)
{
    try
    {
        m_sourcePath = sourcePath;
        m_streamType = streamType;
        m_packetsThisStart = 0;
        {
            std::lock_guard<std::mutex> lock(m_paramsMutex);
            m_inputParams = VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>>(
                new QVector<std::shared_ptr<fpp::Parameters>>());
        }
        if (!openSource())
            return;
        emit readerStarted(inputParams());
        readPackets();
    }
    catch (const std::exception& e)
    {
        // A stop ends the blocking call with an error: nothing to report.
        if (m_stop)
            return;
        VexoCore::Log::exception(logName(), VEXO_LOCATION, e);
        if (m_packetsThisStart > 0)
            emit inputEnded();
        restartAfterFailure();
    }
    catch (...)
    {
        VexoCore::Log::undefinedException(VEXO_LOCATION);
        if (m_stop)
            return;
        if (m_packetsThisStart > 0)
            emit inputEnded();
        restartAfterFailure();
    }
}

fpp::Options ReaderStreamProducer::optionsFor(int attempt, QString* input) const
{
    fpp::Options options;
    // A file keeps its own time stamps; the reader paces it by them. A
    // camera keeps its own too (its RTP clock): the reader puts them on the
    // pipeline's time line, so that packets read in a burst keep their
    // spacing. Other live sources are stamped by FFmpeg as they are read.
    options.emplace_back("framerate", "ntsc");
    if (m_streamType != VideoFile && m_streamType != RtspCamera)
        options.emplace_back("use_wallclock_as_timestamps", "1");
    *input = m_sourcePath;
    switch (m_streamType)
    {
    case RtspCamera:
        if (attempt % 2 == 0)
            options.emplace_back("rtsp_transport", "tcp");
        break;
    case UsbCamera:
        *input = "video=" + m_sourcePath;
        break;
    case Screen:
    {
        const int index = m_sourcePath.toInt();
        const QVector<QRect> screens = screenList()();
        if (index < 0 || index >= screens.size())
        {
            pause(m_endOfStreamPauseMs);
            throw std::runtime_error("No display with index " + std::to_string(index));
        }
        const QRect geometry = screens.at(index);
        *input = "desktop";
        options.emplace_back("offset_x", std::to_string(geometry.x()));
        options.emplace_back("offset_y", std::to_string(geometry.y()));
        options.emplace_back("video_size",
                             QString("%1x%2").arg(geometry.width()).arg(geometry.height()).toStdString());
        break;
    }
    default:
        break;
    }
    return options;
}

bool ReaderStreamProducer::paramsUsable() const
{
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    if (m_inputParams->isEmpty())
        return true;
    const auto first = m_inputParams->first();
    if (first->type() != fpp::MediaType::Video)
        return true;
    const auto video = std::static_pointer_cast<fpp::VideoParameters>(first);
    return video->width() != 0 && video->height() != 0 && video->pixelFormat() != -1;
}

bool ReaderStreamProducer::openSource()
{
    for (int pass = 0;; ++pass)
    {
        for (int attempt = 0;; ++attempt)
        {
            if (m_stop)
                return false;
            QString input;
            const fpp::Options options = optionsFor(attempt, &input);
            m_inputContext = makeInput(m_streamType, input.toStdString());
            if (!m_inputContext)
            {
                // A configuration fault: no attempt would ever fit.
                VexoCore::Log::error(logName(),
                                     QString("Source does not fit its kind %1: %2")
                                         .arg(m_streamType)
                                         .arg(VexoCore::SecretMask::stripUrlUserInfo(m_sourcePath)));
                return false;
            }
            m_inputContext->setStopFlag(&m_stop);
            // The attempts repeat every second: their failures reach the
            // log through the link log, bounded, with FFmpeg's reason.
            m_inputContext->setQuietFailure(true);
            if (attempt >= 2)
                pause(m_retryPauseMs);
            fpp::Logger::FailureCapture capture;
            if (m_inputContext->open(options))
                break;
            if (m_stop)
                return false;
            // The reason names the source without its user-info.
            const QString shownSource = VexoCore::SecretMask::stripUrlUserInfo(m_sourcePath);
            QString reason = QString::fromStdString(
                capture.lastMessage().empty() ? m_inputContext->lastError() : capture.lastMessage());
            if (shownSource != m_sourcePath)
                reason.replace(m_sourcePath, shownSource);
            m_sourceFailure.failed(reason, QDateTime::currentMSecsSinceEpoch());
            m_linkLog.setSource(shownSource);
            m_linkLog.failed(reason);
        }
        m_sourceFailure.reached();
        m_linkLog.reached();
        {
            std::lock_guard<std::mutex> lock(m_paramsMutex);
            // Holders of the announced list keep theirs: fill a new one.
            auto params = VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>>(
                new QVector<std::shared_ptr<fpp::Parameters>>());
            for (const auto& stream : m_inputContext->streams())
                params->append(stream->parameters);
            m_inputParams = params;
        }
        if (pass >= 2)
            pause(m_retryPauseMs);
        if (paramsUsable())
            return true;
        VexoCore::Log::error(logName(), QString("Bad input video params in %1")
                                            .arg(VexoCore::SecretMask::stripUrlUserInfo(m_sourcePath)));
    }
}

void ReaderStreamProducer::deliver(fpp::Packet& packet)
{
    MediaClock::watchSystemClock(logName());
    ++m_packetsThisStart;
    packet.setStreamIndex(packet.type() == fpp::MediaType::Video ? 0 : 1);
    VexoCore::TimedSharedPointer<const fpp::Packet> out(std::make_shared<const fpp::Packet>(packet));
    if (packet.type() == fpp::MediaType::Video)
        emit videoPacketReady(out);
    else
        emit audioPacketReady(out);
}

void ReaderStreamProducer::tellStepBack()
{
    const CameraTimeline::StepBack& back = m_timeline.videoStepBack();
    if (m_stepBackTold || back.picture == 0)
        return;
    m_stepBackTold = true;
    VexoCore::Log::warn(logName(),
                        QString("Camera picture %1 of this connection is not after the one before it "
                                "on the camera's clock (%2 ms, the one before %3 ms): '%4'")
                            .arg(back.picture)
                            .arg(back.cameraUs / 1000)
                            .arg(back.lastCameraUs / 1000)
                            .arg(VexoCore::SecretMask::stripUrlUserInfo(m_sourcePath)));
}

void ReaderStreamProducer::readPackets()
{
    m_pacer.restart();
    m_timeline.restart();
    m_stepBackTold = false;
    // A camera's first packets come in a burst (what it and FFmpeg buffered
    // while the stream was opened): they are held until the burst ends, so
    // that the time line is anchored on its newest one.
    std::vector<fpp::Packet> burst;
    bool inBurst = m_streamType == RtspCamera;
    bool keySeen = m_streamType != RtspCamera;
    const auto deliverBurst = [this, &burst, &inBurst]()
    {
        inBurst = false;
        if (burst.empty())
            return;
        m_timeline.stampBurst(burst, MediaClock::nowUs());
        tellStepBack();
        for (fpp::Packet& held : burst)
            deliver(held);
        burst.clear();
    };
    while (true)
    {
        const auto asked = std::chrono::steady_clock::now();
        fpp::Packet packet = m_inputContext->read();
        if (packet.type() == fpp::MediaType::EndOfFile)
            break;
        if (m_stop)
            return;
        if (packet.type() != fpp::MediaType::Video && packet.type() != fpp::MediaType::Audio)
            continue;
        // A camera's pictures before the connection's first key picture
        // refer to pictures it never sent us: decoded or recorded they show
        // what came before (the last connection's pictures). They go nowhere.
        if (packet.type() == fpp::MediaType::Video && !keySeen)
        {
            if (!packet.isKeyframe())
                continue;
            keySeen = true;
        }
        if (inBurst)
        {
            // The first packet may have been waited for; the burst is what
            // follows it without a wait, or sooner than the camera sent it
            // (a read the thread's pause made slow does not end it).
            const bool readAtOnce = std::chrono::steady_clock::now() - asked < BurstReadGap;
            const bool catchingUp = m_timeline.catchingUp(packet, MediaClock::nowUs());
            if ((burst.empty() || readAtOnce || catchingUp) && burst.size() < BurstLimit)
            {
                burst.push_back(std::move(packet));
                continue;
            }
            deliverBurst();
        }
        if (m_streamType == VideoFile)
        {
            if (!m_pacer.pace(packet, m_stop))
                return;
        }
        else if (m_streamType == RtspCamera)
        {
            m_timeline.stamp(packet, MediaClock::nowUs());
            tellStepBack();
        }
        else
            CameraTimeline::stampAt(packet, MediaClock::nowUs());
        deliver(packet);
    }
    deliverBurst();
    if (m_packetsThisStart > 0)
        emit inputEnded();
    VexoCore::Log::info(logName(), QString("%1. About to restart reader").arg(VEXO_LOCATION));
    pause(m_endOfStreamPauseMs);
    if (!m_stop)
        restart();
}
} // namespace VexoStreamer
