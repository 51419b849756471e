#pragma once
// One log line of the media server's helpers, the camera search and the
// uploads: assembled as a text stream and written to the "main" log in one
// piece when the line goes out of scope. A new line writes at info level; a
// writer that wants another level replaces `sink` before streaming anything
// (ErrorLogLine does so for the critical level). Texts begin with the
// writing function's qualified name and "() " (VEXO_WHO).
// Thread: built and written by one thread; the "main" logger serialises lines
// of different threads. Owner: the scope that made it (never copied).
#include <functional>
#include <sstream>
#include <string>

namespace Corvane
{
// Writes the text to the "main" logger at the level of the code: 0 info,
// 1 error, 2 critical, 3 warning, 4 trace, 5 debug; any other code writes
// nothing.
void logToMainLog(const char* text, int code);

// "Namespace::Class::function" out of the compiler's function signature
// text (return type and parameter list dropped).
std::string qualifiedFunctionName(const char* signature);

class LogLine
{
public:
    using Sink = std::function<void(std::string&)>;
    static void infoSink(std::string& text) { logToMainLog(text.c_str(), 0); }
    static void criticalSink(std::string& text) { logToMainLog(text.c_str(), 2); }
    static void warningSink(std::string& text) { logToMainLog(text.c_str(), 3); }

    LogLine() = default;
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    virtual ~LogLine();

    template <typename T> LogLine& operator<<(const T& value)
    {
        stream << value;
        return *this;
    }

    std::ostringstream stream;
    Sink sink = &LogLine::infoSink;
};

class ErrorLogLine : public LogLine
{
public:
    ErrorLogLine() { sink = &LogLine::criticalSink; }
};
} // namespace Corvane

// The writing function's qualified name followed by "() ", the start of
// every line of these helpers.
#define VEXO_WHO (Corvane::qualifiedFunctionName(__PRETTY_FUNCTION__) + "() ")
