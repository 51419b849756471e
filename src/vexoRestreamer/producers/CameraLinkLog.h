#pragma once
// How a camera's reachability reaches the log: its loss once, with FFmpeg's
// reason (a warning), and its return once, with how long it lasted and how
// many attempts failed meanwhile; nothing while it lasts, however long. The
// reader reports every open attempt here, every second while the camera
// cannot be reached. Lives in the reader's thread; owned by the reader.
#include <QString>
#include <chrono>
#include <functional>
#include <string>

namespace VexoStreamer
{
class CameraLinkLog
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    CameraLinkLog(std::string logName, Clock clock = {});

    // The source as log lines may show it (no user-info).
    void setSource(const QString& maskedSource) { m_source = maskedSource; }
    // An open attempt failed for the reason given.
    void failed(const QString& reason);
    // The source opened.
    void reached();

private:
    std::chrono::steady_clock::time_point now() const;

    std::string m_logName;
    Clock m_clock;
    QString m_source;
    bool m_lost = false;
    std::chrono::steady_clock::time_point m_lostAt;
    long long m_failures = 0;
};
} // namespace VexoStreamer
