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

namespace
{
thread_local Logger::FailureCapture* t_capture = nullptr;
// FFmpeg hands a line over in pieces: each thread's unfinished line.
thread_local std::string t_partial;
thread_local int t_printPrefix = 1;
// The stop flag of the innermost CutOffScope on this thread.
thread_local const std::atomic<bool>* t_cutOffStop = nullptr;

std::string withoutUserInfo(std::string text)
{
    // "scheme://user:password@host" keeps "scheme://host".
    for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3))
    {
        const std::size_t start = at + 3;
        const std::size_t end = text.find_first_of("/ \t'\"", start);
        const std::size_t userInfo = text.rfind('@', end == std::string::npos ? text.size() : end);
        if (userInfo != std::string::npos && userInfo >= start)
            text.erase(start, userInfo + 1 - start);
    }
    return text;
}
} // namespace

Logger::FailureCapture::FailureCapture() : m_outer(t_capture)
{
    t_capture = this;
}

Logger::FailureCapture::~FailureCapture()
{
    t_capture = m_outer;
}

Logger::CutOffScope::CutOffScope(const std::atomic<bool>* stop) : m_outer(t_cutOffStop)
{
    t_cutOffStop = stop;
}

Logger::CutOffScope::~CutOffScope()
{
    t_cutOffStop = m_outer;
}

bool Logger::keptByCapture(const std::string& line)
{
    if (!t_capture)
        return false;
    t_capture->m_last = line;
    return true;
}

void Logger::ffmpegCallback(void* object, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_WARNING || s_destroyed.load())
        return;
    char text[1024] = {};
    av_log_format_line2(object, level, format, arguments, text, sizeof(text), &t_printPrefix);
    t_partial += text;
    if (t_partial.empty() || t_partial.back() != '\n')
        return;
    t_partial.pop_back();
    std::string line = withoutUserInfo(std::move(t_partial));
    t_partial.clear();
    if (t_capture)
    {
        t_capture->m_last = line;
        return;
    }
    const bool cutOff = t_cutOffStop && t_cutOffStop->load();
    // A stream joined mid-way (a camera's (re)connect) begins with a part of
    // an access unit, which the H.264 parser drops: no fault of ours.
    const bool joinedMidway = line.find("missing picture in access unit") != std::string::npos;
    // A sender that began again (a media server that restarted, a camera
    // that reconnected) starts a new RTP sequence; the receiver says so and
    // takes the new one: no fault of ours either.
    const bool newSequence =
        line.find("RTP: PT=") != std::string::npos && line.find(": bad cseq ") != std::string::npos;
    instance().log("FFmpeg",
                   level <= AV_LOG_ERROR && !cutOff && !joinedMidway && !newSequence ? LogLevel::Error
                                                                                     : LogLevel::Warning,
                   line);
}

Logger& Logger::instance()
{
    static Logger logger;
    return logger;
}

Logger::Logger()
{
    m_sink = [this](LogLevel level, const std::string& line) { consoleSink(level, line); };
    av_log_set_callback(&Logger::ffmpegCallback);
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
