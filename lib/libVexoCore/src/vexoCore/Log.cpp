/*
 * Turns a log name and a QString into an spdlog write. The logger is looked up anew for each line,
 * the text has its source paths made relative, and the result is passed as the argument of a fixed
 * "{}" format, so braces in it are printed as they are. A name that is not registered leads to a
 * shared logger that is switched off, which lets callers log before any logger is set up.
 */
#include "vexoCore/Log.h"

#include "vexoCore/ErrorText.h"
#include "vexoCore/Location.h"

#include <iostream>
#include <spdlog/sinks/null_sink.h>

namespace VexoCore
{
std::shared_ptr<spdlog::logger> Log::get(const std::string& logName)
{
    // Because nothing is cached here, a logger registered later is picked up by the next write
    // under its name.
    if (auto logger = spdlog::get(logName))
        return logger;
    // Writes nothing, so no level is enabled: callers skip building texts.
    static const std::shared_ptr<spdlog::logger> silent = []
    {
        auto logger =
            std::make_shared<spdlog::logger>("silent", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger->set_level(spdlog::level::off);
        return logger;
    }();
    return silent;
}

bool Log::enabled(const std::string& logName, spdlog::level::level_enum level)
{
    return get(logName)->should_log(level);
}

namespace
{
// Source files in located texts are written relative to the source tree.
std::string forLog(const QString& text)
{
    return ErrorText::relativeSourcePaths(text).toStdString();
}
} // namespace

void Log::info(const std::string& logName, const QString& text)
{
    get(logName)->info("{}", forLog(text));
}
void Log::warn(const std::string& logName, const QString& text)
{
    get(logName)->warn("{}", forLog(text));
}
void Log::error(const std::string& logName, const QString& text)
{
    get(logName)->error("{}", forLog(text));
}
void Log::debug(const std::string& logName, const QString& text)
{
    get(logName)->debug("{}", forLog(text));
}

const char Log::UnreservedMark[] = "unreserved";

void Log::unreserved(const std::string& logName, spdlog::level::level_enum level, const QString& text)
{
    get(logName)->log(spdlog::source_loc{UnreservedMark, 1, ""}, level, "{}", forLog(text));
}

// The three texts go into one arg() call, which replaces the markers in a single pass; a "%1"
// inside the exception's description therefore stays as written.
void Log::exception(const std::string& logName, const QString& where, const std::exception& e,
                    const QString& what)
{
    get(logName)->error("{}", forLog(QString("%1 exception, %2, description: '%3'.")
                                         .arg(where, what, QString::fromStdString(e.what()))));
}

QString Log::peerValue(const QString& value)
{
    // The cut counts UTF-16 units and comes first, so the loop below handles at most 64 of them. A
    // value of 100 units ends as 64 units followed by "... [100 characters]".
    QString shown = value.left(PeerValueChars);
    // Each replacement is one for one. Line breaks fall under these categories, so a value cannot
    // spread over several log lines.
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char('?');
    if (value.size() > PeerValueChars)
        shown += QString("... [%1 characters]").arg(value.size());
    return shown;
}

void Log::undefinedException(const QString& where, const QString& what)
{
    std::cerr << forLog(QString("%1 UNDEFINED exception, %2.").arg(where, what)) << std::endl;
}
} // namespace VexoCore
