#pragma once
// The exception through which failed FFmpeg calls surface: text + ": " + code.
// Thread: any. Owner: whoever catches it.
#include <exception>
#include <string>

namespace fpp
{
class FFmpegException : public std::exception
{
public:
    FFmpegException(const std::string& text, int code);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Text of a guarded call that failed: call + " failed: " + function + "():" + line + " ".
std::string guardText(const char* callName, const char* functionName, int line);
} // namespace fpp

// Guarded FFmpeg call: a negative result throws FFmpegException with code 0.
#define FPP_CHECK(expr, callName, functionName)                                                              \
    do                                                                                                       \
    {                                                                                                        \
        if ((expr) < 0)                                                                                      \
            throw ::fpp::FFmpegException(::fpp::guardText((callName), (functionName), __LINE__), 0);         \
    } while (0)
