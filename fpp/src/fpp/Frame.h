#pragma once
// One decoded picture or block of audio samples: an FFmpeg frame (allocated
// with av_frame_alloc, pts 0 when new), its media type and the time base of
// its pts. Copies share the buffers through FFmpeg's reference counting.
// Thread: one at a time; after it is handed on as a shared pointer to const
// it is only read. Owner: whoever holds it.
#include "fpp/FFmpegObject.h"
#include "fpp/MediaData.h"

#include <cstdint>

extern "C"
{
#include <libavutil/frame.h>
}

namespace fpp
{
class Frame : public FFmpegObject<AVFrame>, public MediaData
{
public:
    explicit Frame(MediaType type);
    Frame(const Frame& other);
    Frame& operator=(const Frame&) = delete;
    ~Frame() override;

    std::string toString() const override;

    // New references to the other's buffers; takes its time base, not its type.
    void ref(const Frame& other);

    std::int64_t pts() const { return m_data->pts; }
    void setPts(std::int64_t pts) { m_data->pts = pts; }
    AVRational timeBase() const { return m_timeBase; }
    void setTimeBase(AVRational timeBase) { m_timeBase = timeBase; }

    // Bytes of the picture (alignment 32) or of the samples; 0 for other types.
    std::uint64_t size() const;

private:
    void allocate();

    AVRational m_timeBase{0, 1};
};
} // namespace fpp
