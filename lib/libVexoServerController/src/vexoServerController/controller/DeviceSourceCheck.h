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
    // A type that reads the server machine itself: a USB camera (3), a video
    // file (4) or the screen (5).
    static bool isServerMachineSource(int typeCode);
    // Whether a camera source test may hand this text to the reader: no
    // control character or space anywhere (a reader sends the URL's text as
    // it stands, so CR LF would become request lines of its own), a URL that
    // Qt's strict parser accepts as it stands, and an rtsp or rtsps URL with
    // a host, or an http or https one when web sources are allowed.
    static bool isTestable(const QString& source, bool webAllowed);
    static bool hasControlOrSpace(const QString& text);

private:
    static bool isCameraUrl(const QString& source);
    static bool isScreenIndex(const QString& source);
    static bool isVideoFile(const QString& source, const QStringList& serverFolders);
};
} // namespace ServerController
