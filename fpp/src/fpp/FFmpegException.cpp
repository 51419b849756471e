/*
 * Composes error texts: text "open failed" with code -5 reads "open failed: -5".
 */
#include "fpp/FFmpegException.h"

namespace fpp
{
FFmpegException::FFmpegException(const std::string& text, int code)
    : m_message(text + ": " + std::to_string(code))
{
}

std::string guardText(const char* callName, const char* functionName, int line)
{
    return std::string(callName) + " failed: " + functionName + "():" + std::to_string(line) + " ";
}
} // namespace fpp
