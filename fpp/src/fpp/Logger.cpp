#include "fpp/Logger.h"

#include <chrono>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <unistd.h>

extern "C"
{
#include <libavutil/log.h>
}

namespace fpp
{
namespace
{
const char* colourOf(LogLevel level)
{
    switch (level)
    {
    case LogLevel::Error:
        return "\033[1;31m";
    case LogLevel::Warning:
        return "\033[1;33m";
    case LogLevel::Info:
        return "\033[0;37m";
    default:
        return nullptr;
    }
}
const char* const ResetColour = "\033[0m";
} // namespace

std::atomic<bool> Logger::s_destroyed{false};

Logger& Logger::instance()
{
    static Logger logger;
    return logger;
}

Logger::Logger()
{
    m_sink = [this](LogLevel level, const std::string& line) { consoleSink(level, line); };
}

Logger::~Logger()
{
    av_log_set_callback(nullptr);
    s_destroyed = true;
}

std::string Logger::levelText(LogLevel level)
{
    switch (static_cast<int>(level))
    {
    case 0:
        return "   ";
    case 1:
        return "err ";
    case 2:
        return "warn";
    case 3:
        return "info";
    default:
        return "?";
    }
}

std::string Logger::formatLine(LogLevel level, std::string_view name, const std::string& message,
                               const std::tm& local, int msecs)
{
    std::ostringstream line;
    line << "[" << levelText(level) << "][0000][" << std::setfill('0') << std::setw(2) << local.tm_hour << ":"
         << std::setw(2) << local.tm_min << ":" << std::setw(2) << local.tm_sec << "." << std::setw(3)
         << msecs << "][" << std::setfill(' ') << std::left << std::setw(15) << name << "] " << message;
    return line.str();
}

void Logger::localTimeNow(std::tm& local, int& msecs)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    localtime_r(&seconds, &local);
    msecs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
}

void Logger::consoleSink(LogLevel level, const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    const char* colour = terminal ? colourOf(level) : nullptr;
    try
    {
        if (colour)
            std::cout << colour;
        std::cout << line << '\n';
        if (terminal)
            std::cout << ResetColour;
    }
    catch (...)
    {
        if (terminal)
            std::cout << ResetColour;
        throw;
    }
}
} // namespace fpp
