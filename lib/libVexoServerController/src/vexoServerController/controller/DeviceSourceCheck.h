#pragma once
// Whether a client may give a camera this source, by the device type's code:
// a network camera (2) an rtsp:// or rtsps:// URL with a host, a USB camera
// (3) a capture device name that the enumeration knows, a screen (5) a
// screen index, a video file (4) an existing regular file outside the
// server's own folders (so nobody replays recordings or reads the server's
// files through a camera). Any other code is refused. Plain functions, any
// thread.
#include <QString>
#include <QStringList>

namespace ServerController
{
class DeviceSourceCheck
{
public:
    // serverFolders: the folders a video file may not lie in.
    static bool isAllowed(int typeCode, const QString& source, const QStringList& serverFolders);

private:
    static bool isCameraUrl(const QString& source);
    static bool isScreenIndex(const QString& source);
    static bool isVideoFile(const QString& source, const QStringList& serverFolders);
};
} // namespace ServerController
