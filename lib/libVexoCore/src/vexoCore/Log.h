#pragma once
// The one way to write to the log. Objects keep a log name ("main" by
// default) and look the logger up at each write. Before the "main" logger
// exists (early start-up, unit tests) writes go to a silent logger instead of
// crashing. Thread: any.
#include <QString>
#include <memory>
#include <spdlog/spdlog.h>
#include <string>

namespace VexoCore
{
class Log
{
public:
    // The registered logger of that name, or a silent logger when none exists.
    static std::shared_ptr<spdlog::logger> get(const std::string& logName = "main");
    // True when a line at that level would be written; callers test it before
    // building an expensive text (masked message dumps on every send/receive).
    static bool enabled(const std::string& logName, spdlog::level::level_enum level);

    // Run-time texts are passed as an argument, never as the format string.
    static void info(const std::string& logName, const QString& text);
    static void warn(const std::string& logName, const QString& text);
    static void error(const std::string& logName, const QString& text);
    static void debug(const std::string& logName, const QString& text);
    // A line at that level that a peer caused (one not signed in, or a user
    // other than the administrator): written like any other, but a capped
    // file never lets it into the room kept for warnings and errors
    // (CappedFileSink).
    static void unreserved(const std::string& logName, spdlog::level::level_enum level, const QString& text);
    // Marks such a line (its source file name, by address).
    static const char UnreservedMark[];

    // "%1 exception, %2, description: '%3'." at error level.
    static void exception(const std::string& logName, const QString& where, const std::exception& e,
                          const QString& what = QString());
    // "%1 UNDEFINED exception, %2." on the standard error stream.
    static void undefinedException(const QString& where, const QString& what = QString());

    // How a value a peer controls (a sign, a key name, a text) is shown in a
    // line: at most its first PeerValueChars characters, with control
    // characters as '?', and the full length when it was cut.
    static constexpr int PeerValueChars = 64;
    static QString peerValue(const QString& value);
};
} // namespace VexoCore

// Closes a try block in a slot or thread body with the system's two catch
// handlers; nothing leaves the block.
#define VEXO_CATCH_ALL(logName)                                                                              \
    catch (const std::exception& vexoCaught)                                                                 \
    {                                                                                                        \
        VexoCore::Log::exception((logName), VEXO_LOCATION, vexoCaught);                                      \
    }                                                                                                        \
    catch (...)                                                                                              \
    {                                                                                                        \
        VexoCore::Log::undefinedException(VEXO_LOCATION);                                                    \
    }
