/*
 * Swaps the fpp logger's sink for one that stores lines up to a limit and still prints them.
 */
#include "FfmpegLogCapture.h"

#include "fpp/Logger.h"

namespace PipelineTest
{
namespace
{
// Bounds what a test keeps of a flood.
constexpr int MaxKeptLines = 20000;
} // namespace

FfmpegLogCapture::FfmpegLogCapture()
{
    // The sink shares ownership of the buffer instead of pointing at this object, so a call still
    // inside it during destruction writes to live memory.
    const std::shared_ptr<Kept> kept = m_kept;
    fpp::Logger::instance().setSink(
        [kept](fpp::LogLevel level, const std::string& line)
        {
            {
                std::lock_guard<std::mutex> lock(kept->mutex);
                if (kept->lines.size() < MaxKeptLines)
                    kept->lines << QString::fromStdString(line);
            }
            // Runs after the lock is released, so slow console output does not hold up lines().
            fpp::Logger::instance().writeToConsole(level, line);
        });
}

FfmpegLogCapture::~FfmpegLogCapture()
{
    fpp::Logger::instance().setSink([](fpp::LogLevel level, const std::string& line)
                                    { fpp::Logger::instance().writeToConsole(level, line); });
}

QStringList FfmpegLogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_kept->mutex);
    return m_kept->lines;
}
} // namespace PipelineTest
