/*
 * Remembers mute and volume even while the player has no engine; a changed value is stored, passed
 * to the player and then signalled, an unchanged one ignored.
 */
#include "vexoDMC/qmlvlc/VlcAudio.h"

#include "vexoDMC/qmlvlc/VlcPlayer.h"

namespace QmlVlc
{
VlcAudio::VlcAudio(VlcPlayer* player) : QObject(player), m_player(player) {}

void VlcAudio::setMute(bool mute)
{
    if (mute == m_mute)
        return;
    m_mute = mute;
    m_player->applyMute(mute);
    emit muteChanged();
}

void VlcAudio::setVolume(int volume)
{
    if (volume == m_volume)
        return;
    m_volume = volume;
    m_player->applyVolume(volume);
    emit volumeChanged();
}
} // namespace QmlVlc
