/*
 * Notes a file's device and inode when watch() is called, then compares them in gone() with what
 * stat finds at the path.
 */
#include "vexoRestreamer/producers/RecordingFileWatch.h"

#include <QFile>
#include <sys/stat.h>

namespace VexoStreamer
{
void RecordingFileWatch::watch(const QString& path)
{
    m_path = path;
    m_replaced = false;
    m_lastLook.start();
    struct stat info
    {
    };
    m_known = !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
    m_device = m_known ? info.st_dev : 0;
    m_inode = m_known ? info.st_ino : 0;
}

bool RecordingFileWatch::gone(bool now)
{
    if (m_path.isEmpty())
        return false;
    // Within the interval the answer is false, even if the last look found the file gone.
    if (!now && m_lastLook.isValid() && m_lastLook.elapsed() < DefaultIntervalMs)
        return false;
    m_lastLook.start();
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return true;
    // Without an identity from watch(), only a failing stat counts as gone.
    m_replaced = m_known && (info.st_dev != m_device || info.st_ino != m_inode);
    return m_replaced;
}
} // namespace VexoStreamer
