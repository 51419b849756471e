#include "vexoDMC/client/controllers/TileSdpFolder.h"

#include "vexoCore/BootstrapBase.h"
#include "vexoCore/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <csignal>

namespace ClientController
{
namespace
{
// A folder named by a process id whose process has ended. A process of
// another user, or one that cannot be asked, counts as running.
bool endedProcessFolder(const QString& name)
{
    bool number = false;
    const qint64 pid = name.toLongLong(&number);
    if (!number || pid <= 0 || pid == QCoreApplication::applicationPid() || QString::number(pid) != name)
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void removeAtExit()
{
    TileSdpFolder::remove();
}
} // namespace

QString TileSdpFolder::parentPath()
{
    return QDir::cleanPath(VexoCore::BootstrapBase::programFolder() + "/../var/lib/vexoDMS/tileSdp");
}

QString TileSdpFolder::path()
{
    return parentPath() + "/" + QString::number(QCoreApplication::applicationPid());
}

bool TileSdpFolder::make()
{
    static bool swept = false;
    if (!swept)
    {
        swept = true;
        QDir parent(parentPath());
        for (const QString& name : parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            if (endedProcessFolder(name))
                QDir(parent.filePath(name)).removeRecursively();
        qAddPostRoutine(removeAtExit);
    }
    return VexoCore::PrivateFiles::ensurePrivateDir(path());
}

void TileSdpFolder::remove()
{
    QDir(path()).removeRecursively();
}
} // namespace ClientController
