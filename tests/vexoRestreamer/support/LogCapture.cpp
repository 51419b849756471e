/*
 * Routes spdlog's "main" logger into a ring buffer and searches what it holds. lines() and count()
 * work on the formatted text, timesOf() on the raw messages because those carry the time. Reading
 * clears nothing, so a later call sees earlier lines again.
 */
#include "LogCapture.h"

#include <chrono>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace PipelineTest
{
namespace
{
using Sink = spdlog::sinks::ringbuffer_sink_mt;

QStringList readSink(const std::shared_ptr<void>& sink)
{
    QStringList out;
    for (const auto& line : std::static_pointer_cast<Sink>(sink)->last_formatted())
        out << QString::fromStdString(line);
    return out;
}
} // namespace

LogCapture::LogCapture()
{
    auto sink = std::make_shared<Sink>(20000);
    sink->set_pattern("[%l] %v");
    // spdlog throws when a name is registered twice, so an earlier "main" has to go first.
    spdlog::drop("main");
    m_logger = std::make_shared<spdlog::logger>("main", sink);
    m_logger->set_level(spdlog::level::debug);
    spdlog::register_logger(m_logger);
    m_sink = sink;
    m_read = &readSink;
}

LogCapture::~LogCapture()
{
    spdlog::drop("main");
}

QStringList LogCapture::lines() const
{
    return m_read(m_sink);
}

QList<qint64> LogCapture::timesOf(const QString& part) const
{
    QList<qint64> times;
    // The payload lacks the "[%l]" prefix: a part such as "[error] x" can match in count() but not
    // here.
    for (const auto& line : std::static_pointer_cast<Sink>(m_sink)->last_raw())
        if (QString::fromUtf8(line.payload.data(), int(line.payload.size())).contains(part))
            times << std::chrono::duration_cast<std::chrono::milliseconds>(line.time.time_since_epoch())
                         .count();
    return times;
}

int LogCapture::count(const QString& part) const
{
    int n = 0;
    for (const auto& line : lines())
        if (line.contains(part))
            ++n;
    return n;
}
} // namespace PipelineTest
