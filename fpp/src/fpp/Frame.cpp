/*
 * Wraps one FFmpeg frame: its allocation, sharing, freeing, size and text for dumps. Both
 * constructors allocate an empty frame first; copying then attaches references to the source's
 * buffers, so reference-counted pixels or samples are not duplicated. Each object frees its own
 * AVFrame, while a shared buffer lives until its last reference goes.
 */
#include "fpp/Frame.h"

#include "fpp/FFmpegException.h"
#include "fpp/Utils.h"

#include <new>

extern "C"
{
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

namespace fpp
{
Frame::Frame(MediaType type) : MediaData(type)
{
    allocate();
    setName("Frame");
}

// The type comes from the initializer, because ref leaves it alone. The zero times set by allocate
// are overwritten when ref copies the source's frame properties.
Frame::Frame(const Frame& other) : FFmpegObject<AVFrame>(other), MediaData(other.type())
{
    allocate();
    setName("Frame");
    ref(other);
}

Frame::~Frame()
{
    av_frame_free(&m_data);
}

void Frame::allocate()
{
    m_data = av_frame_alloc();
    if (!m_data)
        throw std::bad_alloc();
    // A new frame carries pts 0, not FFmpeg's "no value".
    m_data->pts = 0;
    m_data->pkt_dts = 0;
}

void Frame::ref(const Frame& other)
{
    // av_frame_ref expects a destination without buffers, so call this on a new or unreferenced
    // frame.
    FPP_CHECK(av_frame_ref(m_data, other.m_data), "av_frame_ref", "fpp::Frame::ref");
    m_timeBase = other.m_timeBase;
}

std::uint64_t Frame::size() const
{
    int bytes = 0;
    switch (type())
    {
    case MediaType::Video:
        // Rows are padded to 32 bytes, so the result can exceed the visible picture: planar YUV
        // 4:2:0 at 100 x 100 has rows of 128 and 64 bytes, and 128 * 100 + 2 * 64 * 50 = 19200
        // rather than 15000.
        bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(m_data->format), m_data->width,
                                         m_data->height, 32);
        break;
    case MediaType::Audio:
        bytes = av_samples_get_buffer_size(nullptr, m_data->ch_layout.nb_channels, m_data->nb_samples,
                                           static_cast<AVSampleFormat>(m_data->format), 32);
        break;
    default:
        return 0;
    }
    // FFmpeg's error codes are negative; as an unsigned size they wrap like
    // the conversion the dump has always shown.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(bytes));
}

std::string Frame::toString() const
{
    std::string text = utils::media_type_to_string(type()) + " frame: ";
    switch (type())
    {
    case MediaType::Video:
        return text + std::to_string(size()) + " bytes, [" + av_get_picture_type_char(m_data->pict_type) +
               "], pts " + utils::timestamp_to_string(m_data->pts) + ", width " +
               std::to_string(m_data->width) + ", height " + std::to_string(m_data->height) + ", " +
               utils::pixel_format_to_string(m_data->format) + ", tb " +
               utils::rational_to_string(m_timeBase);
    case MediaType::Audio:
        return text + std::to_string(size()) + " bytes, " + (m_data->key_frame == 1 ? "[I]" : "[_]") +
               ", pts " + utils::timestamp_to_string(m_data->pts) + ", samples " +
               std::to_string(m_data->nb_samples) + ", channel_layout " +
               utils::channel_layout_to_string(m_data->ch_layout) + ", sample_rate " +
               std::to_string(m_data->sample_rate) + ", tb " + utils::rational_to_string(m_timeBase);
    default:
        return text + "-1 bytes";
    }
}
} // namespace fpp
