/*
 * Translates the program's capture locators and options into what FFmpeg's Linux grabbers open. A
 * camera name is resolved by scanning the sysfs folder for video nodes and comparing their name
 * files, and the desktop becomes an X11 display string. The capability query stands apart from
 * that path: it opens a device node itself. Nothing is cached, so each lookup scans again.
 */
#include "fpp/CaptureDevices.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/videodev2.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fpp
{
namespace
{
std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // A file that cannot be read gives an empty line. Trailing carriage returns and spaces are cut
    // so that names compare exactly.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}
} // namespace

std::vector<std::pair<std::string, std::string>> CaptureDevices::v4l2Devices(const std::string& sysfsRoot)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Sorted by node number; a camera's capture node has index 0 (its other
    // nodes, such as metadata, carry the same name).
    std::map<int, std::pair<std::string, std::string>> devices;
    // With the error code, a root that cannot be opened yields no entries instead of an exception.
    for (const auto& entry : fs::directory_iterator(sysfsRoot, error))
    {
        const std::string node = entry.path().filename().string();
        if (node.rfind("video", 0) != 0 || node.size() == 5)
            continue;
        const std::string number = node.substr(5);
        // At most six digits, so std::stoi below cannot overflow. The integer key also sorts
        // video2 before video10.
        if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6)
            continue;
        const std::string index = firstLine(entry.path() / "index");
        // A node without a readable index file is kept.
        if (!index.empty() && index != "0")
            continue;
        devices.emplace(std::stoi(number), std::make_pair(node, firstLine(entry.path() / "name")));
    }
    std::vector<std::pair<std::string, std::string>> result;
    for (auto& device : devices)
        result.push_back(std::move(device.second));
    return result;
}

bool CaptureDevices::v4l2CanCapture(const std::string& deviceNode)
{
    const int fd = ::open(deviceNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability capability{};
    const bool answered = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(fd);
    if (!answered)
        return false;
    // The capabilities field covers the whole physical device; device_caps, when flagged as
    // present, covers just the node opened here.
    const std::uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

std::string CaptureDevices::v4l2Node(const std::string& deviceName, const std::string& sysfsRoot)
{
    // When two cameras share a name, the lowest node number wins.
    for (const auto& device : v4l2Devices(sysfsRoot))
        if (device.second == deviceName)
            return "/dev/" + device.first;
    return std::string();
}

std::string CaptureDevices::x11Display()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display ? display : ":0.0";
}

std::string CaptureDevices::deviceUrl(const std::string& locator, const char* formatName,
                                      const std::string& sysfsRoot)
{
    if (formatName && std::strcmp(formatName, "v4l2") == 0 && locator.rfind("video=", 0) == 0)
    {
        // Six is the length of "video=". A name that matches no camera leaves the locator
        // unchanged, so FFmpeg is given the original text.
        const std::string node = v4l2Node(locator.substr(6), sysfsRoot);
        return node.empty() ? locator : node;
    }
    if (formatName && std::strcmp(formatName, "x11grab") == 0 && locator == "desktop")
        return x11Display();
    return locator;
}

Options CaptureDevices::x11Options(Options options)
{
    for (auto& option : options)
    {
        if (option.first == "offset_x")
            option.first = "grab_x";
        else if (option.first == "offset_y")
            option.first = "grab_y";
    }
    return options;
}
} // namespace fpp
