#include "LogCapture.h"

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

int LogCapture::count(const QString& part) const
{
    int n = 0;
    for (const auto& line : lines())
        if (line.contains(part))
            ++n;
    return n;
}
} // namespace PipelineTest
