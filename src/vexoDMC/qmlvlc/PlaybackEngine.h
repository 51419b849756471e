#pragma once
// What a player item needs of a playback engine, and what an engine reports
// back. An engine plays one media address at a time; its reports come from
// the engine's own threads.
// Thread: the control calls come from the GUI thread; the EngineEvents calls
// come from the engine's threads. Owner: the player item.
#include <QImage>
#include <QSize>
#include <QString>

namespace QmlVlc
{
// The player states, numbered as libVLC numbers them.
enum class PlayerState
{
    NothingSpecial = 0,
    Opening = 1,
    Buffering = 2,
    Playing = 3,
    Paused = 4,
    Stopped = 5,
    Ended = 6,
    Error = 7
};

// Why a network address could not be played, when the engine can tell.
enum class PlayerProblem
{
    None = 0,
    Refused = 1,    // nothing listens at the address, or it refused
    NoAnswer = 2,   // no answer within the engine's opening time
    WrongLogin = 3, // the camera refused the login or password
    NotPlayable = 4 // anything else
};

// Where a player's pictures are drawn: whether any surface shows them now,
// and the box, in device pixels, of the largest one that does (empty when
// unknown or when the surface wants the stream's own size); keepAspect when
// the picture is fitted into the box, else it fills the box. An engine that
// converts pictures may deliver them at the size they are drawn, and none
// while nothing shows them.
struct DisplayHint
{
    bool shown = true;
    QSize box;
    bool keepAspect = true;
};

class EngineEvents
{
public:
    virtual ~EngineEvents() = default;
    virtual void engineState(PlayerState state) = 0;
    // Reported before the Error state that it explains.
    virtual void engineProblem(PlayerProblem problem) = 0;
    // A new picture; a null image when one was decoded but not converted
    // because no surface shows the player (it counts, nothing changes).
    virtual void engineFrame(const QImage& frame) = 0;
    // Packets of a live stream (a picture each) skipped because the
    // decoder fell behind real time.
    virtual void engineDropped(int pictures) = 0;
    virtual void engineLength(qint64 ms) = 0;
    virtual void enginePosition(float position) = 0;
    virtual void engineTime(qint64 ms) = 0;
    // How the pictures are drawn, read before each conversion. Any thread.
    virtual DisplayHint displayHint() const = 0;
};

class PlaybackEngine
{
public:
    explicit PlaybackEngine(EngineEvents* events) : m_events(events) {}
    virtual ~PlaybackEngine() = default;
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    virtual void play(const QString& mrl) = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool seekable() const = 0;
    virtual void setPosition(float position) = 0;
    virtual void setTime(qint64 ms) = 0;
    virtual void setMute(bool mute) = 0;
    virtual void setVolume(int volume) = 0;
    // The display hint changed (a surface was shown, hidden or resized): an
    // engine that holds its last picture unconverted delivers it now, from
    // the calling thread, so that a surface shown again draws a current
    // picture at once.
    virtual void refresh() {}

protected:
    EngineEvents* events() const { return m_events; }

private:
    EngineEvents* m_events;
};
} // namespace QmlVlc
