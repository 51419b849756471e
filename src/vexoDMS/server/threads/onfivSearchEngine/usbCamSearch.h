#pragma once
// The USB part of a camera search: lists the machine's capture devices and
// reports each through a callback, video devices first, then audio inputs.
// On Linux the video devices are the V4L2 capture nodes of sysfs (the tree
// the capture input opens "video=<name>" from, answering the capability
// query as capture devices), and the audio inputs are the ALSA PCM devices
// with a capture side. The roots and the capability check sit behind
// UsbDeviceTree, which tests replace with a fake tree.
// Thread: runs to its end on the calling thread (the search thread).
#include "vexoDMS/server/threads/onfivSearchEngine/sUSBDevice.h"

#include <functional>
#include <string>

namespace Corvane
{
struct UsbDeviceTree
{
    // sysfs class folder of the V4L2 devices.
    std::string videoRoot;
    // ALSA's list of PCM devices ("CC-DD: id : name : playback N : capture N" lines).
    std::string alsaPcmList;
    // Capability check of a device node path ("/dev/videoN").
    std::function<bool(const std::string& deviceNode)> canCapture;

    static UsbDeviceTree system();
};

class usbCamSearch
{
public:
    using Callback = std::function<void(sUSBDevice)>;

    // Enumerates and reports every device; always true.
    static bool scan(const Callback& callback);

    // Tests: replace (and restore with resetTree) the device tree.
    static void setTree(UsbDeviceTree tree);
    static void resetTree();
};
} // namespace Corvane
