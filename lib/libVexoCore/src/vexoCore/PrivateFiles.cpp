#include "vexoCore/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace VexoCore
{
bool PrivateFiles::ensurePrivateDir(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool PrivateFiles::ensurePrivateFile(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (!info.absoluteDir().exists())
        ensurePrivateDir(info.absolutePath());
    QFile file(filePath);
    if (!file.exists())
    {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        file.close();
    }
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

bool PrivateFiles::writePrivateFile(const QString& filePath, const QByteArray& content)
{
    if (!ensurePrivateFile(filePath))
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(content) == content.size();
    return file.flush() && written;
}

bool PrivateFiles::restrictToOwner(QFileDevice& file)
{
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool PrivateFiles::createNewPrivateFile(const QString& filePath, QFile& file, QString* error)
{
    const int fd = ::open(QFile::encodeName(filePath).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
    {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    file.setFileName(filePath);
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    // Exactly owner-only whatever the process's file mode mask.
    if (!restrictToOwner(file))
    {
        if (error)
            *error = file.errorString();
        file.close();
        return false;
    }
    return true;
}
} // namespace VexoCore
