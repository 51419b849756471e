/*
 * Keeps no values of its own: each getter asks the player at the moment of the call, and the
 * player's change signals are chained to the ones QML binds to here.
 */
#include "vexoDMC/qmlvlc/VlcInput.h"

#include "vexoDMC/qmlvlc/VlcPlayer.h"

namespace QmlVlc
{
VlcInput::VlcInput(VlcPlayer* player) : QObject(player), m_player(player)
{
    // The value in the player's signal is dropped; readers fetch it through length().
    connect(player, &VlcPlayer::mediaPlayerLengthChanged, this, &VlcInput::lengthChanged);
    connect(player, &VlcPlayer::mediaPlayerPositionChanged, this, &VlcInput::positionChanged);
    connect(player, &VlcPlayer::mediaPlayerTimeChanged, this, &VlcInput::timeChanged);
    connect(player, &VlcPlayer::stateChanged, this, &VlcInput::stateChanged);
}

double VlcInput::length() const
{
    return m_player->length();
}
double VlcInput::position() const
{
    return m_player->position();
}
double VlcInput::time() const
{
    return m_player->time();
}
int VlcInput::state() const
{
    return m_player->state();
}
} // namespace QmlVlc
