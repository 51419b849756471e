#pragma once
// The wrapper's own console logger, separate from the program's "main" log.
// Lines read "[info][0000][hh:mm:ss.mmm][name           ] message". Colours
// (ANSI) are used only when standard output is a terminal. Its destruction at
// process exit switches FFmpeg's own log output off.
// Thread: any thread may log; the sink holds a mutex per line.
// Owner: the process (function-local static, created on first use).
#include "fpp/LogLevel.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

extern "C"
{
#include <libavutil/rational.h>
}

namespace fpp
{
class Logger
{
public:
    using Sink = std::function<void(LogLevel, const std::string&)>;

    static Logger& instance();

    template <class... Parts> void log(std::string_view name, LogLevel level, const Parts&... parts)
    {
        // Objects destroyed at process exit after the logger write nothing.
        if (s_destroyed.load() || !enabled(level))
            return;
        std::ostringstream message;
        (writePart(message, parts), ...);
        std::tm local{};
        int msecs = 0;
        localTimeNow(local, msecs);
        m_sink(level, formatLine(level, name, message.str(), local, msecs));
    }

    bool enabled(LogLevel level) const
    {
        const int value = static_cast<int>(level);
        return value != 0 && value <= m_threshold;
    }

    // The whole line for a message written at the given local time of day.
    static std::string formatLine(LogLevel level, std::string_view name, const std::string& message,
                                  const std::tm& local, int msecs);
    static std::string levelText(LogLevel level);

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger();
    ~Logger();

    template <class T> static void writePart(std::ostream& out, const T& part) { out << part; }
    static void writePart(std::ostream& out, const AVRational& rational)
    {
        out << rational.num << "/" << rational.den;
    }
    static void localTimeNow(std::tm& local, int& msecs);
    void consoleSink(LogLevel level, const std::string& line);

    static std::atomic<bool> s_destroyed;
    int m_threshold = static_cast<int>(LogLevel::Info);
    std::mutex m_mutex;
    Sink m_sink;
};

template <class... Parts> void log(std::string_view name, LogLevel level, const Parts&... parts)
{
    Logger::instance().log(name, level, parts...);
}
} // namespace fpp
