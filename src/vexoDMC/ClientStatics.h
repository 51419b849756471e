#pragma once
// Process-wide values of the desktop client that have no owner object: the
// start-up probe socket, kept connected for the whole run once a media
// server answered, and the base addresses of the YouTube client (every
// request address is a base followed by a path). Thread: GUI.
#include <QString>
#include <QTcpSocket>

namespace VexoDesktopMediaClient
{
QTcpSocket& serverProbeSocket();

// The YouTube Data API (channel lists).
extern const QString youtubeDataApiBase;
// Google's OAuth 2.0 service; the token refresh posts to this base + "/token".
extern const QString googleOAuthBase;
} // namespace VexoDesktopMediaClient
