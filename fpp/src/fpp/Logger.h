#pragma once
// The wrapper's own logger, separate from the program's "main" log. Lines
// read "[info][0000][hh:mm:ss.mmm][name           ] message" and go to the
// console (colours, ANSI, only when standard output is a terminal) unless a
// program that keeps a log file sets its own sink. FFmpeg's own errors and
// warnings come here too, under the name "FFmpeg" (user-info of URLs in them
// stripped), one line each; a thread inside a FailureCapture keeps them to
// itself instead. Its destruction at process exit switches FFmpeg's own log
// output off.
// Thread: any thread may log; the sink holds a mutex per line.
// Owner: the process (function-local static, created on first use).
#include "fpp/LogLevel.h"

#include <atomic>
#include <cstdarg>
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

    // Where the lines go from now on; set once at start-up, before other
    // threads log. The sink may pass lines on to writeToConsole.
    void setSink(Sink sink) { m_sink = std::move(sink); }
    void writeToConsole(LogLevel level, const std::string& line) { consoleSink(level, line); }

    // While one lives on a thread, FFmpeg's errors and warnings of that
    // thread are kept in it (the last one) instead of being logged: an
    // attempt that may fail over and over reports its reason itself.
    class FailureCapture
    {
    public:
        FailureCapture();
        ~FailureCapture();
        FailureCapture(const FailureCapture&) = delete;
        FailureCapture& operator=(const FailureCapture&) = delete;
        // FFmpeg's last error or warning on this thread since the capture
        // began (or the wrapper's own word on a packet FFmpeg refused).
        const std::string& lastMessage() const { return m_last; }

    private:
        friend class Logger;
        std::string m_last;
        FailureCapture* m_outer;
    };

    // While one lives on a thread, FFmpeg's errors of that thread are
    // written as warnings once the stop flag is up: they tell of a stream
    // this program cut off on purpose (a parser flushing half an access
    // unit, a read given up), not of a fault.
    class CutOffScope
    {
    public:
        explicit CutOffScope(const std::atomic<bool>* stop);
        ~CutOffScope();
        CutOffScope(const CutOffScope&) = delete;
        CutOffScope& operator=(const CutOffScope&) = delete;

    private:
        const std::atomic<bool>* m_outer;
    };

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

    // A failure of FFmpeg's that the wrapper words itself (a packet the
    // decoder refused): kept by the thread's FailureCapture as FFmpeg's own
    // lines are, if one lives; true then, and nothing is logged.
    static bool keptByCapture(const std::string& line);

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
    static void ffmpegCallback(void* object, int level, const char* format, va_list arguments);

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
