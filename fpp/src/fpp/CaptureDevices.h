#pragma once
// Linux side of local capture. A USB camera named "video=<device name>" is
// the V4L2 device node whose sysfs name is that name (opened with "v4l2");
// the screen "desktop" is the X11 display (opened with "x11grab"), whose
// offset options are grab_x and grab_y.
// Thread: any (reads the file system and the environment only).
#include "fpp/Options.h"

#include <string>
#include <utility>
#include <vector>

namespace fpp
{
class CaptureDevices
{
public:
    static constexpr const char* SysfsRoot = "/sys/class/video4linux";

    // Capture nodes ("videoN", name) whose index is 0, by node number.
    static std::vector<std::pair<std::string, std::string>>
    v4l2Devices(const std::string& sysfsRoot = SysfsRoot);
    // Whether the device node ("/dev/videoN") answers the capability query
    // as a video capture device.
    static bool v4l2CanCapture(const std::string& deviceNode);
    // "/dev/videoN" of the first capture node named so, empty when none.
    static std::string v4l2Node(const std::string& deviceName, const std::string& sysfsRoot = SysfsRoot);
    // The display to grab: $DISPLAY, or ":0.0".
    static std::string x11Display();
    // The text FFmpeg opens for a locator of the given format.
    static std::string deviceUrl(const std::string& locator, const char* formatName,
                                 const std::string& sysfsRoot = SysfsRoot);
    // Screen offsets under the names the X11 grabber takes.
    static Options x11Options(Options options);
};
} // namespace fpp
