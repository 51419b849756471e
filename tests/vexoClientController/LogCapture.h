#pragma once
// Registers the "main" logger with an in-memory sink for one test and drops
// it again, so a test can read the lines the code under test wrote.
#include <QString>
#include <QStringList>
#include <memory>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

class LogCapture
{
public:
    LogCapture() : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10000))
    {
        spdlog::drop("main");
        auto logger = std::make_shared<spdlog::logger>("main", m_sink);
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%l %v");
        spdlog::register_logger(logger);
    }
    ~LogCapture() { spdlog::drop("main"); }

    QStringList lines() const
    {
        QStringList result;
        for (const std::string& line : m_sink->last_formatted())
            result.append(QString::fromStdString(line).trimmed());
        return result;
    }
    QStringList linesContaining(const QString& text) const { return lines().filter(text); }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
};
