/*
 * Plays media through one libvlc player and passes its pictures, states and times to the
 * EngineEvents receiver. Control calls go straight to the player, and the outcome comes back
 * through eventCallback, where state changes pass the filter in report while position, time and
 * length go on directly. Pictures take another path: formatCallback sizes one buffer, lockCallback
 * lends it to libvlc, and displayCallback hands on a copy. The callbacks run on libvlc's threads,
 * so the buffer is guarded by a mutex.
 */
#include "vexoDMC/qmlvlc/LibVlcEngine.h"

#include "vexoDMC/qmlvlc/QmlVlcConfig.h"

#include <cstring>
#include <vlc/vlc.h>

namespace QmlVlc
{
namespace
{
// The constructor attaches and the destructor detaches from this one list, so both stay in step; a
// type added here also needs a case in eventCallback.
const libvlc_event_type_t kEvents[] = {
    libvlc_MediaPlayerOpening,          libvlc_MediaPlayerBuffering,       libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,           libvlc_MediaPlayerStopped,         libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerPositionChanged, libvlc_MediaPlayerTimeChanged,
    libvlc_MediaPlayerLengthChanged,
};
} // namespace

LibVlcEngine::LibVlcEngine(EngineEvents* events) : PlaybackEngine(events)
{
    // Without an instance or a player the object still exists: the control methods do nothing, and
    // play reports Error.
    libvlc_instance_t* instance = QmlVlcConfig::instance().vlcInstance();
    if (!instance)
        return;
    m_player = libvlc_media_player_new(instance);
    if (!m_player)
        return;
    libvlc_video_set_format_callbacks(m_player, &LibVlcEngine::formatCallback, nullptr);
    libvlc_video_set_callbacks(m_player, &LibVlcEngine::lockCallback, nullptr, &LibVlcEngine::displayCallback,
                               this);
    libvlc_event_manager_t* manager = libvlc_media_player_event_manager(m_player);
    for (libvlc_event_type_t type : kEvents)
        libvlc_event_attach(manager, type, &LibVlcEngine::eventCallback, this);
}

LibVlcEngine::~LibVlcEngine()
{
    if (!m_player)
        return;
    // Detached before the stop, so that a Stopped event raised by it cannot reach an object being
    // destroyed. The stop comes before the release because the video callbacks still use this
    // object's buffer.
    libvlc_event_manager_t* manager = libvlc_media_player_event_manager(m_player);
    for (libvlc_event_type_t type : kEvents)
        libvlc_event_detach(manager, type, &LibVlcEngine::eventCallback, this);
    libvlc_media_player_stop(m_player);
    libvlc_media_player_release(m_player);
}

void LibVlcEngine::play(const QString& mrl)
{
    if (!m_player)
    {
        events()->engineState(PlayerState::Error);
        return;
    }
    const libvlc_state_t state = libvlc_media_player_get_state(m_player);
    // The same address while paused or playing skips this block, so play resumes it. An ended or
    // failed one is stopped first and then starts again with the media already set.
    if (mrl != m_mrl || state == libvlc_Ended || state == libvlc_Error)
    {
        if (state != libvlc_NothingSpecial && state != libvlc_Stopped)
        {
            // Marks the coming Stopped as asked for, so report lets it through even after Ended.
            m_stopAsked = true;
            libvlc_media_player_stop(m_player);
        }
        if (mrl != m_mrl)
        {
            m_mrl = mrl;
            libvlc_media_t* media =
                libvlc_media_new_location(QmlVlcConfig::instance().vlcInstance(), mrl.toUtf8().constData());
            libvlc_media_player_set_media(m_player, media);
            // The player holds its own reference to the media, so ours is given back.
            if (media)
                libvlc_media_release(media);
        }
    }
    if (libvlc_media_player_play(m_player) != 0)
        events()->engineState(PlayerState::Error);
}

void LibVlcEngine::pause()
{
    // Sets the pause instead of toggling it, so a second call does not resume.
    if (m_player)
        libvlc_media_player_set_pause(m_player, 1);
}

void LibVlcEngine::stop()
{
    if (!m_player)
        return;
    m_stopAsked = true;
    libvlc_media_player_stop(m_player);
}

// Drops a Stopped that merely follows the natural end: after Ended, an unasked Stopped returns
// early and the receiver stays at Ended. After stop() the flag is set, so the same event is passed
// on; the exchange clears the flag for the next one.
void LibVlcEngine::report(PlayerState state)
{
    if (state == PlayerState::Stopped)
    {
        const bool asked = m_stopAsked.exchange(false);
        if (!asked && m_reported == static_cast<int>(PlayerState::Ended))
            return;
    }
    m_reported = static_cast<int>(state);
    events()->engineState(state);
}

bool LibVlcEngine::seekable() const
{
    return m_player && libvlc_media_player_is_seekable(m_player);
}

void LibVlcEngine::setPosition(float position)
{
    if (m_player)
        libvlc_media_player_set_position(m_player, position);
}

void LibVlcEngine::setTime(qint64 ms)
{
    if (m_player)
        libvlc_media_player_set_time(m_player, ms);
}

void LibVlcEngine::setMute(bool mute)
{
    if (m_player)
        libvlc_audio_set_mute(m_player, mute ? 1 : 0);
}

void LibVlcEngine::setVolume(int volume)
{
    if (m_player)
        libvlc_audio_set_volume(m_player, volume);
}

// Here opaque points to the pointer registered with the callbacks, hence the extra dereference.
// The pitch must equal the QImage's line length: a width of 1920 gives 7680 bytes in both, as
// 32-bit pixels need no padding. The result 1 is the number of buffers; 0 would mean failure.
unsigned LibVlcEngine::formatCallback(void** opaque, char* chroma, unsigned* width, unsigned* height,
                                      unsigned* pitches, unsigned* lines)
{
    auto* self = static_cast<LibVlcEngine*>(*opaque);
    std::memcpy(chroma, "RV32", 4);
    pitches[0] = *width * 4;
    lines[0] = *height;
    const std::lock_guard<std::mutex> lock(self->m_frameMutex);
    self->m_frame = QImage(static_cast<int>(*width), static_cast<int>(*height), QImage::Format_RGB32);
    return 1;
}

// Returns with the mutex held while libvlc writes the picture; displayCallback releases it.
void* LibVlcEngine::lockCallback(void* opaque, void** planes)
{
    auto* self = static_cast<LibVlcEngine*>(opaque);
    self->m_frameMutex.lock();
    // display hands on a copy, so this buffer is never shared.
    planes[0] = self->m_frame.bits();
    return nullptr;
}

void LibVlcEngine::displayCallback(void* opaque, void*)
{
    auto* self = static_cast<LibVlcEngine*>(opaque);
    // Copied under the mutex but delivered after the unlock, so the receiver's work does not hold
    // up the next picture.
    const QImage shown = self->m_frame.copy();
    self->m_frameMutex.unlock();
    self->events()->engineFrame(shown);
}

void LibVlcEngine::eventCallback(const libvlc_event_t* event, void* opaque)
{
    auto* self = static_cast<LibVlcEngine*>(opaque);
    EngineEvents* events = self->events();
    switch (event->type)
    {
    case libvlc_MediaPlayerOpening:
        self->report(PlayerState::Opening);
        break;
    case libvlc_MediaPlayerBuffering:
        break; // progress only; the state stays what it is
    case libvlc_MediaPlayerPlaying:
        self->report(PlayerState::Playing);
        break;
    case libvlc_MediaPlayerPaused:
        self->report(PlayerState::Paused);
        break;
    case libvlc_MediaPlayerStopped:
        self->report(PlayerState::Stopped);
        break;
    case libvlc_MediaPlayerEndReached:
        self->report(PlayerState::Ended);
        break;
    case libvlc_MediaPlayerEncounteredError:
        self->report(PlayerState::Error);
        break;
    case libvlc_MediaPlayerPositionChanged:
        events->enginePosition(event->u.media_player_position_changed.new_position);
        break;
    case libvlc_MediaPlayerTimeChanged:
        events->engineTime(event->u.media_player_time_changed.new_time);
        break;
    case libvlc_MediaPlayerLengthChanged:
        events->engineLength(event->u.media_player_length_changed.new_length);
        break;
    default:
        break;
    }
}
} // namespace QmlVlc
