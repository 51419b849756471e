#pragma once
// Tells a recorder that the file it writes is gone from its path: its folder
// was removed, or its disk unmounted (the writes then still go to a file no
// path reaches), or another file is there (the folder replaced by a copy of
// itself: the writes would go to the folder moved away). Looks at the path at most once per interval, so a
// recorder can ask at every packet. Plain value; used in its recorder's thread, owned by the recorder.
#include <QElapsedTimer>
#include <QString>
#include <sys/types.h>

namespace VexoStreamer
{
class RecordingFileWatch
{
public:
    static constexpr int DefaultIntervalMs = 1000;

    // Watches path, the file just opened there, from now on (an empty path:
    // nothing).
    void watch(const QString& path);
    void clear()
    {
        m_path.clear();
        m_replaced = false;
    }
    // True when the watched file is no longer at its path (missing, or
    // another file there), looked at once
    // the interval has passed since the last look (or at once with now).
    bool gone(bool now = false);
    // Whether the next gone() looks at the path.
    bool due() const
    {
        return !m_path.isEmpty() && (!m_lastLook.isValid() || m_lastLook.elapsed() >= DefaultIntervalMs);
    }
    // Whether the last look that found the file gone found another file at
    // its path (a copy put in its place) rather than none.
    bool replaced() const { return m_replaced; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    QElapsedTimer m_lastLook;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_known = false;
    bool m_replaced = false;
};
} // namespace VexoStreamer
