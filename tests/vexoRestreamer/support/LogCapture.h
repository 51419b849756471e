#pragma once
// Registers the "main" logger with an in-memory sink for one test and keeps
// the lines it receives; drops the logger again when destroyed. Lives in the
// test's thread; the sink itself is thread-safe.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace spdlog
{
class logger;
namespace sinks
{
template <typename Mutex> class ringbuffer_sink;
}
} // namespace spdlog

namespace PipelineTest
{
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    int count(const QString& part) const;
    bool contains(const QString& part) const { return count(part) > 0; }
    // When each line that contains the part was logged (the logger's clock,
    // ms since the epoch), oldest first.
    QList<qint64> timesOf(const QString& part) const;

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<void> m_sink;
    QStringList (*m_read)(const std::shared_ptr<void>&) = nullptr;
};
} // namespace PipelineTest
