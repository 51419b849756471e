// The media server exactly as corvane runs it, but enumerating a fake USB
// device tree instead of the machine's: client suites start it in place of
// corvane to get USB cameras from a real search.
//   corvaneWithFakeDevices --usb-tree <folder> [corvane's own arguments]
// The folder's layout is FakeUsbTreeFolder's. The network scan needs nothing
// here: it runs the helper program the run folder holds (a test's stand-in).
#include "FakeUsbTreeFolder.h"

#include "vexoDMS/ServerProgram.h"
#include "vexoDMS/server/threads/onfivSearchEngine/usbCamSearch.h"

#include <QFile>
#include <QSet>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
Corvane::UsbDeviceTree treeIn(const QString& folder)
{
    QSet<QString> capturing;
    QFile list(folder + "/" + FakeUsbTreeFolder::CaptureList);
    if (list.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QByteArray& line : list.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                capturing.insert(QString::fromUtf8(line.trimmed()));
    return Corvane::UsbDeviceTree{(folder + "/" + FakeUsbTreeFolder::VideoRoot).toStdString(),
                                  (folder + "/" + FakeUsbTreeFolder::PcmList).toStdString(),
                                  [capturing](const std::string& node)
                                  { return capturing.contains(QString::fromStdString(node)); }};
}
} // namespace

int main(int argc, char* argv[])
{
    std::vector<char*> serverArguments{argv[0]};
    QString treeFolder;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--usb-tree") == 0 && i + 1 < argc)
            treeFolder = QString::fromLocal8Bit(argv[++i]);
        else
            serverArguments.push_back(argv[i]);
    }
    if (treeFolder.isEmpty())
    {
        std::fprintf(stderr, "usage: %s --usb-tree <folder> [server arguments]\n", argv[0]);
        return 2;
    }
    Corvane::usbCamSearch::setTree(treeIn(treeFolder));
    int serverArgc = static_cast<int>(serverArguments.size());
    serverArguments.push_back(nullptr);
    return Corvane::ServerProgram::run(serverArgc, serverArguments.data());
}
