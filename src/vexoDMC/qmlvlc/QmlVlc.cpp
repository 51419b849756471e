/*
 * Makes the kit's classes known to the QML engine, the player and its surface as items that QML
 * can create.
 */
#include "vexoDMC/qmlvlc/QmlVlc.h"

#include "vexoDMC/qmlvlc/VlcPlayer.h"
#include "vexoDMC/qmlvlc/VlcVideoSurface.h"

#include <QtQml>

namespace QmlVlc
{
void registerTypes()
{
    qmlRegisterType<VlcPlayer>("QmlVlc", 0, 1, "VlcPlayer");
    qmlRegisterType<VlcVideoSurface>("QmlVlc", 0, 1, "VlcVideoSurface");
    // The same class under a second name.
    qmlRegisterType<VlcVideoSurface>("QmlVlc", 0, 1, "VlcVideoOutput");
    // QML can name these three but not create them; each player makes its own.
    qmlRegisterUncreatableType<VlcAudio>("QmlVlc", 0, 1, "VlcAudio", "Error: only through a player");
    qmlRegisterUncreatableType<VlcVideo>("QmlVlc", 0, 1, "VlcVideo", "Error: only through a player");
    qmlRegisterUncreatableType<VlcInput>("QmlVlc", 0, 1, "VlcInput", "Error: only through a player");
}
} // namespace QmlVlc
