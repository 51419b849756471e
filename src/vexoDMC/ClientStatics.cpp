#include "vexoDMC/ClientStatics.h"

namespace VexoDesktopMediaClient
{
const QString youtubeDataApiBase = QStringLiteral("https://www.googleapis.com/youtube/v3");
const QString googleOAuthBase = QStringLiteral("https://www.googleapis.com/oauth2/v4");

QTcpSocket& serverProbeSocket()
{
    // Made on first use (after the application object exists) and kept
    // until the program ends.
    static QTcpSocket* socket = new QTcpSocket();
    return *socket;
}
} // namespace VexoDesktopMediaClient
