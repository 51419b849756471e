#pragma once
// The picture buffers a video decoder decodes into. FFmpeg's own pool keeps
// every buffer it ever handed out until the decoder closes, so one short
// backlog of frames in the later stages (a slow start, a busy moment) stays
// resident for the decoder's whole life; this pool keeps at most idleCap
// returned buffers for reuse (and one more per thread of a frame-threaded
// decoder) and gives the rest back to the system. The
// pictures are laid out as FFmpeg lays them out (its line and plane
// alignment, padding after each plane); codecs that cannot decode into
// caller buffers, and hardware formats, keep FFmpeg's allocator.
// Thread: buffers are taken on the decoding thread and come back on whichever
// thread drops a frame's last reference (the idle list has its own lock).
// Owner: the decoder context, through a std::shared_ptr that every buffer
// still out shares, so the pool outlives the context while frames live.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVCodecContext;
struct AVFrame;

namespace fpp
{
class FramePool : public std::enable_shared_from_this<FramePool>
{
public:
    explicit FramePool(std::size_t idleCap);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Makes the (not yet opened) context decode its pictures into this pool.
    void install(AVCodecContext* context);

    // Buffers handed out and not yet returned; returned buffers kept.
    std::size_t outstanding() const;
    std::size_t idle() const;

private:
    static int getBuffer(AVCodecContext* context, AVFrame* frame, int flags);
    static void release(void* opaque, std::uint8_t* data);
    std::uint8_t* take(std::size_t size, std::size_t extraIdle);
    void giveBack(std::uint8_t* data, std::size_t size);

    const std::size_t m_idleCap;
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t*> m_idle;
    std::size_t m_size = 0;
    std::size_t m_extraIdle = 0;
    std::size_t m_outstanding = 0;
};
} // namespace fpp
