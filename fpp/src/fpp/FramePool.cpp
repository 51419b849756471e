#include "fpp/FramePool.h"

#include <algorithm>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace fpp
{
namespace
{
// FFmpeg's widest SIMD alignment, and the bytes it reads past a plane's end.
constexpr std::size_t PlaneAlign = 64;
constexpr std::size_t PlanePadding = 16 + PlaneAlign - 1;

std::size_t alignUp(std::size_t value)
{
    return (value + PlaneAlign - 1) / PlaneAlign * PlaneAlign;
}

// One buffer's hold on its pool.
struct Loan
{
    std::shared_ptr<FramePool> pool;
    std::size_t size;
};
} // namespace

FramePool::FramePool(std::size_t idleCap) : m_idleCap(idleCap) {}

FramePool::~FramePool()
{
    for (std::uint8_t* data : m_idle)
        av_free(data);
}

void FramePool::install(AVCodecContext* context)
{
    context->opaque = this;
    context->get_buffer2 = &FramePool::getBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // Buffers may be taken from a decoder's own threads: the pool locks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

std::size_t FramePool::outstanding() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outstanding;
}

std::size_t FramePool::idle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle.size();
}

int FramePool::getBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    const auto format = static_cast<AVPixelFormat>(frame->format >= 0 ? frame->format : context->pix_fmt);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (context->codec_type != AVMEDIA_TYPE_VIDEO || !(context->codec->capabilities & AV_CODEC_CAP_DR1) ||
        !descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) || !context->opaque)
        return avcodec_default_get_buffer2(context, frame, flags);

    // The layout of FFmpeg's own pool: the codec's aligned dimensions, and
    // the width widened until every line size meets its alignment.
    int width = frame->width;
    int height = frame->height;
    int lineAlign[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(context, &width, &height, lineAlign);
    int linesize[4] = {};
    for (;;)
    {
        if (av_image_fill_linesizes(linesize, format, width) < 0)
            return AVERROR(EINVAL);
        bool aligned = true;
        for (int i = 0; i < 4; ++i)
            aligned = aligned && (lineAlign[i] <= 0 || linesize[i] % lineAlign[i] == 0);
        if (aligned)
            break;
        width += width & ~(width - 1);
    }
    const ptrdiff_t strides[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    size_t planeSizes[4] = {};
    if (av_image_fill_plane_sizes(planeSizes, format, height, strides) < 0)
        return AVERROR(EINVAL);
    std::size_t offsets[4] = {};
    std::size_t size = 0;
    for (int i = 0; i < 4; ++i)
        if (planeSizes[i] > 0)
        {
            offsets[i] = size;
            size = alignUp(size + planeSizes[i] + PlanePadding);
        }

    auto* pool = static_cast<FramePool*>(context->opaque);
    // A frame-threaded decoder has a picture in work per thread: as many
    // more are kept idle, so its threads do not allocate anew each frame.
    const std::size_t perThread =
        (context->active_thread_type & FF_THREAD_FRAME) ? std::size_t(std::max(0, context->thread_count)) : 0;
    std::uint8_t* data = pool->take(size, perThread);
    if (!data)
        return AVERROR(ENOMEM);
    auto* loan = new Loan{pool->shared_from_this(), size};
    frame->buf[0] = av_buffer_create(data, size, &FramePool::release, loan, 0);
    if (!frame->buf[0])
    {
        pool->giveBack(data, size);
        delete loan;
        return AVERROR(ENOMEM);
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i)
    {
        const bool used = i < 4 && planeSizes[i] > 0;
        frame->data[i] = used ? data + offsets[i] : nullptr;
        frame->linesize[i] = used ? linesize[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

void FramePool::release(void* opaque, std::uint8_t* data)
{
    auto* loan = static_cast<Loan*>(opaque);
    loan->pool->giveBack(data, loan->size);
    delete loan;
}

std::uint8_t* FramePool::take(std::size_t size, std::size_t extraIdle)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_extraIdle = extraIdle;
        if (size != m_size)
        {
            // A new picture size: the kept buffers no longer fit.
            for (std::uint8_t* old : m_idle)
                av_free(old);
            m_idle.clear();
            m_size = size;
        }
        ++m_outstanding;
        if (!m_idle.empty())
        {
            std::uint8_t* data = m_idle.back();
            m_idle.pop_back();
            return data;
        }
    }
    // Zeroed, as FFmpeg's pool makes them: a codec may read padding it never
    // wrote.
    auto* data = static_cast<std::uint8_t*>(av_mallocz(size));
    if (!data)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_outstanding;
    }
    return data;
}

void FramePool::giveBack(std::uint8_t* data, std::size_t size)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_outstanding;
        if (size == m_size && m_idle.size() < m_idleCap + m_extraIdle)
        {
            m_idle.push_back(data);
            return;
        }
    }
    av_free(data);
}
} // namespace fpp
