#pragma once

namespace fpp
{
enum class LogLevel : int
{
    None = 0,
    Error = 1,
    Warning = 2,
    Info = 3
};
} // namespace fpp
