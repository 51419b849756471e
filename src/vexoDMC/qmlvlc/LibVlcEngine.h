#pragma once
// Plays recorded files (and anything else libVLC opens) through libVLC's
// media player, with the decoded pictures delivered to memory (32-bit RGB)
// instead of a window; pause, seek, position and time are libVLC's.
// Thread: controlled from the GUI thread; libVLC calls the frame and event
// callbacks on its own threads. Owner: the player item.
#include "vexoDMC/qmlvlc/PlaybackEngine.h"

#include <QByteArray>
#include <atomic>
#include <mutex>

struct libvlc_media_player_t;
struct libvlc_event_t;

namespace QmlVlc
{
class LibVlcEngine : public PlaybackEngine
{
public:
    explicit LibVlcEngine(EngineEvents* events);
    ~LibVlcEngine() override;

    void play(const QString& mrl) override;
    void pause() override;
    void stop() override;
    bool seekable() const override;
    void setPosition(float position) override;
    void setTime(qint64 ms) override;
    void setMute(bool mute) override;
    void setVolume(int volume) override;

private:
    static unsigned formatCallback(void** opaque, char* chroma, unsigned* width, unsigned* height,
                                   unsigned* pitches, unsigned* lines);
    static void* lockCallback(void* opaque, void** planes);
    static void displayCallback(void* opaque, void* picture);
    static void eventCallback(const libvlc_event_t* event, void* opaque);

    void report(PlayerState state);

    libvlc_media_player_t* m_player = nullptr;
    // libVLC reports Stopped after Ended by itself; only a stop asked for
    // here is passed on, so that an ended file stays Ended.
    std::atomic<bool> m_stopAsked{false};
    std::atomic<int> m_reported{static_cast<int>(PlayerState::NothingSpecial)};
    QString m_mrl;
    std::mutex m_frameMutex;
    QImage m_frame;
};
} // namespace QmlVlc
