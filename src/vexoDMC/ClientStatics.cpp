#include "vexoDMC/ClientStatics.h"

namespace VexoDesktopMediaClient
{
QTcpSocket& serverProbeSocket()
{
    // Made on first use (after the application object exists) and kept
    // until the program ends.
    static QTcpSocket* socket = new QTcpSocket();
    return *socket;
}
} // namespace VexoDesktopMediaClient
