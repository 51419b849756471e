#include "vexoRestreamer/producers/RecordingFileWatch.h"

#include <QFileInfo>

namespace VexoStreamer
{
void RecordingFileWatch::watch(const QString& path)
{
    m_path = path;
    m_lastLook.start();
}

bool RecordingFileWatch::gone(bool now)
{
    if (m_path.isEmpty())
        return false;
    if (!now && m_lastLook.isValid() && m_lastLook.elapsed() < DefaultIntervalMs)
        return false;
    m_lastLook.start();
    return !QFileInfo::exists(m_path);
}
} // namespace VexoStreamer
