#pragma once
// Keeps the media wrapper's lines (FFmpeg's own errors and warnings among
// them: a muxer's refusals, say) for one test, passing them on to the console
// as well; the console alone takes them again when it is destroyed. Made in
// the test's thread before the pipeline threads that log, and destroyed after
// them; the kept lines are guarded by a mutex.
#include <QStringList>
#include <memory>
#include <mutex>

namespace PipelineTest
{
class FfmpegLogCapture
{
public:
    FfmpegLogCapture();
    ~FfmpegLogCapture();
    FfmpegLogCapture(const FfmpegLogCapture&) = delete;
    FfmpegLogCapture& operator=(const FfmpegLogCapture&) = delete;

    QStringList lines() const;
    // The lines that contain the part.
    QStringList matching(const QString& part) const { return lines().filter(part); }

private:
    struct Kept
    {
        std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<Kept> m_kept = std::make_shared<Kept>();
};
} // namespace PipelineTest
