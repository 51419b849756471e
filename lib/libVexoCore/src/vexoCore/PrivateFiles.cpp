#include "vexoCore/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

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
} // namespace VexoCore
