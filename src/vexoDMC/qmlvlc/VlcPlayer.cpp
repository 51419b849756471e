/*
 * Joins one playback engine to the QML side. Control calls go from the GUI thread to the engine,
 * which is made on the first play() and replaced when the address needs the other kind. Engine
 * reports come in on other threads and are posted to the GUI thread, where they change the
 * properties and emit the signals. Two things are shared directly between threads, each under its
 * own mutex: the last picture and the display hint.
 */
#include "vexoDMC/qmlvlc/VlcPlayer.h"

#include "vexoDMC/qmlvlc/FfmpegLiveEngine.h"
#include "vexoDMC/qmlvlc/LibVlcEngine.h"

#include <QMetaObject>
#include <QUrl>

namespace QmlVlc
{
VlcPlayer::VlcPlayer(QObject* parent)
    : QObject(parent), m_behindTimer(new QTimer(this)), m_audio(new VlcAudio(this)),
      m_video(new VlcVideo(this)), m_input(new VlcInput(this))
{
    m_behindTimer->setSingleShot(true);
    m_behindTimer->setInterval(BehindShownMs);
    connect(m_behindTimer, &QTimer::timeout, this, [this] { setBehind(false); });
}

VlcPlayer::~VlcPlayer()
{
    // The engine goes first, while all that its threads may still call into exists. The mutexes,
    // the picture and the hint are declared after m_engine, so left to the default order they
    // would be destroyed before it.
    m_engine.reset();
}

bool VlcPlayer::isLiveAddress(const QString& mrl)
{
    // Only the path is compared, without a query and in any case: "cam.SDP?x=1" counts as live.
    return FfmpegLiveEngine::isCameraAddress(mrl) ||
           QUrl(mrl).path().endsWith(QLatin1String(".sdp"), Qt::CaseInsensitive);
}

int VlcPlayer::openTimeoutSeconds() const
{
    return FfmpegLiveEngine::CameraOpenTimeoutMs / 1000;
}

// Sets the address without starting it. The same address again changes nothing, so a running
// playback goes on.
void VlcPlayer::setMrl(const QString& mrl)
{
    if (mrl == m_mrl)
        return;
    // Stopped but not destroyed: engineFor() uses it again if the new address is of the same kind.
    if (m_engine)
        m_engine->stop();
    m_mrl = mrl;
    m_length = 0;
    m_position = 0;
    m_time = 0;
    m_frameCount = 0;
    {
        const std::lock_guard<std::mutex> lock(m_frameMutex);
        m_frame = QImage();
    }
    if (m_droppedPictures != 0)
    {
        m_droppedPictures = 0;
        emit droppedPicturesChanged();
    }
    // Behind is cleared at once here, so the timer has nothing left to do.
    m_behindTimer->stop();
    setBehind(false);
    emit mediaPlayerMediaChanged();
    // Tells listeners that the picture is null again and frameCount back at 0.
    emit frameReady();
}

PlaybackEngine* VlcPlayer::engineFor(const QString& mrl)
{
    const bool live = isLiveAddress(mrl);
    if (!m_engine || live != m_engineIsLive)
    {
        // The old engine is gone before the new one is made, so two engines do not report to this
        // player side by side.
        m_engine.reset();
        if (live)
            m_engine = std::make_unique<FfmpegLiveEngine>(static_cast<EngineEvents*>(this));
        else
            m_engine = std::make_unique<LibVlcEngine>(static_cast<EngineEvents*>(this));
        m_engineIsLive = live;
        // Mute and volume set earlier reached the old engine or none at all, so a new one is given
        // them before it plays.
        m_engine->setMute(m_audio->mute());
        m_engine->setVolume(m_audio->volume());
    }
    return m_engine.get();
}

void VlcPlayer::play()
{
    // A new attempt starts without the reason the last one failed, even if the address is empty.
    applyProblem(PlayerProblem::None);
    if (m_mrl.isEmpty())
        return;
    engineFor(m_mrl)->play(m_mrl);
}

void VlcPlayer::play(const QString& mrl)
{
    setMrl(mrl);
    play();
}

void VlcPlayer::pause()
{
    if (m_engine)
        m_engine->pause();
}

void VlcPlayer::togglePause()
{
    // Only Playing leads to a pause; from every other state, Paused included, the engine is given
    // the address again through play().
    if (m_state == PlayerState::Playing)
        pause();
    else
        play();
}

void VlcPlayer::stop()
{
    if (m_engine)
        m_engine->stop();
}

bool VlcPlayer::seekable() const
{
    return m_engine && m_engine->seekable();
}

void VlcPlayer::setPosition(double position)
{
    if (m_engine)
        m_engine->setPosition(static_cast<float>(position));
}

void VlcPlayer::setTime(double ms)
{
    if (m_engine)
        m_engine->setTime(static_cast<qint64>(ms));
}

int VlcPlayer::volume() const
{
    return m_audio->volume();
}

void VlcPlayer::setVolume(int volume)
{
    m_audio->setVolume(volume);
    emit volumeChanged();
}

void VlcPlayer::applyMute(bool mute)
{
    if (m_engine)
        m_engine->setMute(mute);
}

void VlcPlayer::applyVolume(int volume)
{
    if (m_engine)
        m_engine->setVolume(volume);
}

void VlcPlayer::setSurfaceView(QObject* surface, const DisplayHint& view)
{
    // Replaces the view this surface reported before, so each surface counts once.
    m_surfaces.insert(surface, view);
    updateHint();
}

void VlcPlayer::removeSurface(QObject* surface)
{
    if (m_surfaces.remove(surface))
        updateHint();
}

// Boxes of 640x360 and 1280x720 give 1280x720, as 921600 is more than 230400; one more shown
// surface with an empty box makes the result empty. With no surface the default hint stays, which
// says shown, while surfaces that are all hidden give not shown.
void VlcPlayer::updateHint()
{
    // The largest surface that shows the pictures sets their size; one that
    // wants the stream's own size (an empty box) has it.
    DisplayHint hint;
    if (!m_surfaces.isEmpty())
    {
        hint.shown = false;
        bool fullSize = false;
        for (const DisplayHint& view : qAsConst(m_surfaces))
        {
            if (!view.shown)
                continue;
            fullSize = fullSize || view.box.isEmpty();
            const qint64 area = qint64(view.box.width()) * view.box.height();
            // The first shown surface is taken whatever its area; later ones must be strictly
            // larger.
            if (!hint.shown || area > qint64(hint.box.width()) * hint.box.height())
            {
                hint.box = view.box;
                hint.keepAspect = view.keepAspect;
            }
            hint.shown = true;
        }
        if (fullSize)
            hint.box = QSize();
    }
    {
        const std::lock_guard<std::mutex> lock(m_hintMutex);
        if (hint.shown == m_hint.shown && hint.box == m_hint.box && hint.keepAspect == m_hint.keepAspect)
            return;
        m_hint = hint;
    }
    // Called after m_hintMutex is released: refresh() may deliver a picture from this thread, and
    // an engine reads displayHint(), which locks the same mutex.
    if (hint.shown && m_engine)
        m_engine->refresh();
}

DisplayHint VlcPlayer::displayHint() const
{
    const std::lock_guard<std::mutex> lock(m_hintMutex);
    return m_hint;
}

QImage VlcPlayer::currentFrame() const
{
    const std::lock_guard<std::mutex> lock(m_frameMutex);
    return m_frame;
}

void VlcPlayer::engineState(PlayerState state)
{
    // The player is the context object, so Qt discards the call if the player is destroyed first.
    // Calls posted from one thread run in their order, which keeps a problem ahead of the Error
    // state it explains.
    QMetaObject::invokeMethod(
        this, [this, state] { applyState(state); }, Qt::QueuedConnection);
}

void VlcPlayer::engineProblem(PlayerProblem problem)
{
    QMetaObject::invokeMethod(
        this, [this, problem] { applyProblem(problem); }, Qt::QueuedConnection);
}

void VlcPlayer::applyProblem(PlayerProblem problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

void VlcPlayer::engineFrame(const QImage& frame)
{
    // A null picture leaves the last one in place but still leads to a notice.
    if (!frame.isNull())
    {
        const std::lock_guard<std::mutex> lock(m_frameMutex);
        m_frame = frame;
    }
    // One queued notice at a time: a slow GUI thread skips pictures, it
    // does not queue them up.
    if (m_framePending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            // Cleared before the picture is read: one that arrives from now on posts its own
            // notice. Cleared afterwards, a picture stored in between could stay unannounced.
            m_framePending = false;
            ++m_frameCount;
            m_video->setSize(currentFrame().size());
            emit frameReady();
        },
        Qt::QueuedConnection);
}

void VlcPlayer::engineDropped(int pictures)
{
    QMetaObject::invokeMethod(
        this,
        [this, pictures]
        {
            m_droppedPictures += pictures;
            emit droppedPicturesChanged();
            // Starting a running timer begins its time again: skips at 0 and 2000 ms keep behind
            // set until 5000 ms.
            m_behindTimer->start();
            setBehind(true);
        },
        Qt::QueuedConnection);
}

void VlcPlayer::setBehind(bool behind)
{
    if (behind == m_behind)
        return;
    m_behind = behind;
    emit behindChanged();
}

void VlcPlayer::engineLength(qint64 ms)
{
    QMetaObject::invokeMethod(
        this,
        [this, ms]
        {
            m_length = ms;
            emit mediaPlayerLengthChanged(static_cast<double>(ms));
        },
        Qt::QueuedConnection);
}

void VlcPlayer::enginePosition(float position)
{
    QMetaObject::invokeMethod(
        this,
        [this, position]
        {
            m_position = position;
            emit mediaPlayerPositionChanged(position);
        },
        Qt::QueuedConnection);
}

void VlcPlayer::engineTime(qint64 ms)
{
    QMetaObject::invokeMethod(
        this,
        [this, ms]
        {
            m_time = ms;
            emit mediaPlayerTimeChanged(static_cast<double>(ms));
        },
        Qt::QueuedConnection);
}

void VlcPlayer::applyState(PlayerState state)
{
    if (state == m_state)
        return;
    const bool wasPlaying = playing();
    // Stored before any signal, so handlers already read the new state. From Opening to Buffering
    // playing stays false and playingChanged() is not sent; from Playing to Paused it is.
    m_state = state;
    emit stateChanged();
    if (wasPlaying != playing())
        emit playingChanged();
    switch (state)
    {
    case PlayerState::NothingSpecial:
        emit mediaPlayerNothingSpecial();
        break;
    case PlayerState::Opening:
        emit mediaPlayerOpening();
        break;
    case PlayerState::Buffering:
        // The engine reports the state without a percentage, so 0 is sent.
        emit mediaPlayerBuffering(0);
        break;
    case PlayerState::Playing:
        emit mediaPlayerPlaying();
        break;
    case PlayerState::Paused:
        emit mediaPlayerPaused();
        break;
    case PlayerState::Stopped:
        emit mediaPlayerStopped();
        break;
    case PlayerState::Ended:
        emit mediaPlayerEndReached();
        break;
    case PlayerState::Error:
        emit mediaPlayerEncounteredError();
        break;
    }
}
} // namespace QmlVlc
