#pragma once
// Process-wide values of the desktop client that have no owner object: the
// start-up probe socket, kept connected for the whole run once a media
// server answered. Thread: GUI.
#include <QTcpSocket>

namespace VexoDesktopMediaClient
{
QTcpSocket& serverProbeSocket();
}
