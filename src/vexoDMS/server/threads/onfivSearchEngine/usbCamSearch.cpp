/*
 * Lists the machine's capture devices and hands each to a callback on the calling thread. scan
 * takes a copy of the device tree, walks the V4L2 nodes and then reads ALSA's PCM list. The copy
 * comes from currentTree, which prefers a tree stored by setTree; the mutex guards only that
 * stored tree and is not held during callbacks.
 */
#include "vexoDMS/server/threads/onfivSearchEngine/usbCamSearch.h"

#include "vexoDMS/helper/LogLine.h"

#include "fpp/CaptureDevices.h"

#include <QFile>
#include <QStringList>
#include <mutex>
#include <optional>

namespace Corvane
{
namespace
{
std::mutex treeMutex;
std::optional<UsbDeviceTree> testTree;

UsbDeviceTree currentTree()
{
    std::lock_guard<std::mutex> lock(treeMutex);
    return testTree ? *testTree : UsbDeviceTree::system();
}
} // namespace

UsbDeviceTree UsbDeviceTree::system()
{
    return UsbDeviceTree{fpp::CaptureDevices::SysfsRoot, "/proc/asound/pcm",
                         &fpp::CaptureDevices::v4l2CanCapture};
}

bool usbCamSearch::scan(const Callback& callback)
{
    const UsbDeviceTree tree = currentTree();
    const auto report = [&callback](const QString& name, bool isAudio)
    {
        LogLine() << VEXO_WHO << "found -> " << name.toStdString();
        callback(sUSBDevice{name, isAudio});
    };
    for (const auto& device : fpp::CaptureDevices::v4l2Devices(tree.videoRoot))
    {
        // A device without a name is skipped, since the name is all a report identifies it by. An
        // unset canCapture accepts every node.
        if (device.second.empty() || (tree.canCapture && !tree.canCapture("/dev/" + device.first)))
            continue;
        report(QString::fromStdString(device.second), false);
    }

    QFile pcm(QString::fromStdString(tree.alsaPcmList));
    // If the list cannot be opened, the scan simply reports no audio inputs.
    if (pcm.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        while (!pcm.atEnd())
        {
            const QStringList fields = QString::fromUtf8(pcm.readLine()).split(':');
            if (fields.size() < 4)
                continue;
            bool capture = false;
            // "00-00: id : Mic : playback 1 : capture 1" splits into five fields: the name is
            // field 2, and the sides start at field 3.
            for (int i = 3; i < fields.size(); ++i)
                capture = capture || fields[i].trimmed().startsWith(QLatin1String("capture"));
            const QString name = fields[2].trimmed();
            if (capture && !name.isEmpty())
                report(name, true);
        }
    }
    return true;
}

void usbCamSearch::setTree(UsbDeviceTree tree)
{
    std::lock_guard<std::mutex> lock(treeMutex);
    testTree = std::move(tree);
}

void usbCamSearch::resetTree()
{
    std::lock_guard<std::mutex> lock(treeMutex);
    testTree.reset();
}
} // namespace Corvane
