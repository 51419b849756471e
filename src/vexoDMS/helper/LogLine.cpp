#include "vexoDMS/helper/LogLine.h"

#include "vexoCore/Log.h"

namespace Corvane
{
void logToMainLog(const char* text, int code)
{
    static const spdlog::level::level_enum levels[] = {spdlog::level::info,     spdlog::level::err,
                                                       spdlog::level::critical, spdlog::level::warn,
                                                       spdlog::level::trace,    spdlog::level::debug};
    if (code < 0 || code > 5)
        return;
    VexoCore::Log::get("main")->log(levels[code], "{}", text ? text : "");
}

std::string qualifiedFunctionName(const char* signature)
{
    const std::string text(signature ? signature : "");
    // The name ends at the parameter list; a return type ends at the last
    // blank before it that is not inside template brackets.
    std::size_t end = text.find('(');
    if (end == std::string::npos)
        end = text.size();
    int depth = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < end; ++i)
    {
        if (text[i] == '<')
            ++depth;
        else if (text[i] == '>')
            --depth;
        else if (text[i] == ' ' && depth == 0)
            begin = i + 1;
    }
    return text.substr(begin, end - begin);
}

LogLine::~LogLine()
{
    std::string text = stream.str();
    if (sink)
        sink(text);
}
} // namespace Corvane
