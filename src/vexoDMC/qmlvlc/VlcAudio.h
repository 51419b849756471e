#pragma once
// The `audio` sub-object of a player item: mute and volume, passed on to
// the player's engine. Thread: GUI. Owner: its player (QObject parent).
#include <QObject>

namespace QmlVlc
{
class VlcPlayer;

class VlcAudio : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
public:
    explicit VlcAudio(VlcPlayer* player);
    bool mute() const { return m_mute; }
    void setMute(bool mute);
    int volume() const { return m_volume; }
    void setVolume(int volume);
    Q_INVOKABLE void toggleMute() { setMute(!m_mute); }

signals:
    void muteChanged();
    void volumeChanged();

private:
    VlcPlayer* m_player;
    bool m_mute = false;
    int m_volume = 100;
};
} // namespace QmlVlc
