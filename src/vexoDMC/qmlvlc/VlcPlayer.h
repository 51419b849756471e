#pragma once
// The QML player item ("VlcPlayer" of module "QmlVlc" 0.1): plays the media
// address in `mrl` with one of two engines, libVLC for recorded files and
// FFmpeg for live streams (an SDP file, an address ending in ".sdp", or a
// camera's "rtsp://" or "rtsps://" address), and offers the last decoded picture to the video surfaces that
// show it. State, position, time and length follow libVLC's names and
// numbers; the sub-objects `audio`, `video` and `input` group the values the
// QML reads by topic.
// Thread: GUI; engine reports arrive from the engines' threads and are
// applied here queued. Owner: its QML parent.
#include "vexoDMC/qmlvlc/PlaybackEngine.h"
#include "vexoDMC/qmlvlc/VlcAudio.h"
#include "vexoDMC/qmlvlc/VlcInput.h"
#include "vexoDMC/qmlvlc/VlcVideo.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

namespace QmlVlc
{
class VlcPlayer : public QObject, private EngineEvents
{
    Q_OBJECT
    Q_PROPERTY(QString mrl READ mrl WRITE setMrl NOTIFY mediaPlayerMediaChanged)
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double length READ length NOTIFY mediaPlayerLengthChanged)
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY mediaPlayerPositionChanged)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY mediaPlayerTimeChanged)
    Q_PROPERTY(bool seekable READ seekable NOTIFY stateChanged)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(QObject* audio READ audio CONSTANT)
    Q_PROPERTY(QObject* video READ video CONSTANT)
    Q_PROPERTY(QObject* input READ input CONSTANT)
    // Frames decoded since the media was set (for tests and statistics).
    Q_PROPERTY(int frameCount READ frameCount NOTIFY frameReady)
    // Live pictures skipped since the media was set because the decoder fell
    // behind real time; behind while it skipped some within the last
    // BehindShownMs (the tile says so).
    Q_PROPERTY(int droppedPictures READ droppedPictures NOTIFY droppedPicturesChanged)
    Q_PROPERTY(bool behind READ behind NOTIFY behindChanged)
    // Why the address could not be played (a Problem), None while it plays
    // or opens; and how long the live engine waits for a camera to answer.
    Q_PROPERTY(int problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(int openTimeoutSeconds READ openTimeoutSeconds CONSTANT)
public:
    enum State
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
    Q_ENUM(State)
    enum Problem
    {
        NoProblem = 0,
        Refused = 1,
        NoAnswer = 2,
        WrongLogin = 3,
        NotPlayable = 4
    };
    Q_ENUM(Problem)

    // How long `behind` stays after the last skipped picture: a decoder that
    // cannot keep up skips about once a group of pictures, so the word
    // stays while it does, and goes soon after it has caught up.
    static constexpr int BehindShownMs = 3000;

    explicit VlcPlayer(QObject* parent = nullptr);
    ~VlcPlayer() override;

    QString mrl() const { return m_mrl; }
    void setMrl(const QString& mrl);
    int state() const { return static_cast<int>(m_state); }
    bool playing() const { return m_state == PlayerState::Playing; }
    double length() const { return static_cast<double>(m_length); }
    double position() const { return m_position; }
    void setPosition(double position);
    double time() const { return static_cast<double>(m_time); }
    void setTime(double ms);
    bool seekable() const;
    int volume() const;
    void setVolume(int volume);
    QObject* audio() const { return m_audio; }
    QObject* video() const { return m_video; }
    QObject* input() const { return m_input; }
    int frameCount() const { return m_frameCount; }
    int droppedPictures() const { return m_droppedPictures; }
    bool behind() const { return m_behind; }
    int problem() const { return static_cast<int>(m_problem); }
    int openTimeoutSeconds() const;

    Q_INVOKABLE void play();
    Q_INVOKABLE void play(const QString& mrl);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stop();

    // The last decoded picture (null before the first one).
    QImage currentFrame() const;
    // The engine that plays an address: FFmpeg for ".sdp" and camera
    // (RTSP) addresses, libVLC otherwise.
    static bool isLiveAddress(const QString& mrl);

    void applyMute(bool mute);
    void applyVolume(int volume);
    // A surface of this player reports how it draws the pictures (shown or
    // not, its box and fill), and removes itself when it stops being one.
    // Pictures are converted only while a surface shows them (or while the
    // player has no surface at all).
    void setSurfaceView(QObject* surface, const DisplayHint& view);
    void removeSurface(QObject* surface);

signals:
    void mediaPlayerMediaChanged();
    void stateChanged();
    void playingChanged();
    void mediaPlayerNothingSpecial();
    void mediaPlayerOpening();
    void mediaPlayerBuffering(float percents);
    void mediaPlayerPlaying();
    void mediaPlayerPaused();
    void mediaPlayerStopped();
    void mediaPlayerEndReached();
    void mediaPlayerEncounteredError();
    void mediaPlayerLengthChanged(double length);
    void mediaPlayerPositionChanged(double position);
    void mediaPlayerTimeChanged(double time);
    void volumeChanged();
    // A picture was decoded; currentFrame() holds it when a surface shows
    // the player (or the player has none).
    void frameReady();
    void problemChanged();
    void droppedPicturesChanged();
    void behindChanged();

private:
    void engineState(PlayerState state) override;
    void engineProblem(PlayerProblem problem) override;
    void applyProblem(PlayerProblem problem);
    void engineFrame(const QImage& frame) override;
    void engineDropped(int pictures) override;
    void setBehind(bool behind);
    void engineLength(qint64 ms) override;
    void enginePosition(float position) override;
    void engineTime(qint64 ms) override;
    DisplayHint displayHint() const override;
    void updateHint();

    void applyState(PlayerState state);
    PlaybackEngine* engineFor(const QString& mrl);

    QString m_mrl;
    PlayerState m_state = PlayerState::NothingSpecial;
    PlayerProblem m_problem = PlayerProblem::None;
    qint64 m_length = 0;
    double m_position = 0;
    qint64 m_time = 0;
    int m_frameCount = 0;
    int m_droppedPictures = 0;
    bool m_behind = false;
    QTimer* m_behindTimer;
    std::unique_ptr<PlaybackEngine> m_engine;
    bool m_engineIsLive = false;
    VlcAudio* m_audio;
    VlcVideo* m_video;
    VlcInput* m_input;
    mutable std::mutex m_frameMutex;
    QImage m_frame;
    std::atomic<bool> m_framePending{false};
    QHash<QObject*, DisplayHint> m_surfaces;
    mutable std::mutex m_hintMutex;
    DisplayHint m_hint;
};
} // namespace QmlVlc
