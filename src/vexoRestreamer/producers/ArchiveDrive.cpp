#include "vexoRestreamer/producers/ArchiveDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace VexoStreamer
{
QString ArchiveDrive::problem(const QString& storage)
{
    const QString base = QFileInfo(QDir::cleanPath(storage)).path();
    if (base != m_base)
    {
        m_base = base;
        m_noted = false;
    }
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(base).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QString("the archive folder '%1' is not there (its drive away?)").arg(base);
    if (!m_noted)
    {
        m_device = info.st_dev;
        m_inode = info.st_ino;
        m_noted = true;
    }
    else if (info.st_dev != m_device || info.st_ino != m_inode)
        return QString("the archive folder '%1' is not the folder it was (its drive unmounted or "
                       "another one there)")
            .arg(base);
    return QString();
}
} // namespace VexoStreamer
