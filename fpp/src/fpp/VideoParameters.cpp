/*
 * Adds the video fields to the base parameters and moves them between streams, codec contexts and
 * other parameters. Overrides that read or write FFmpeg structures run the base version first and
 * then handle size, format, frame rate or gop. Zero, or -1 for the pixel format, stands for a
 * value not set, which completeFrom fills in.
 */
#include "fpp/VideoParameters.h"

#include "fpp/Logger.h"
#include "fpp/Utils.h"

namespace fpp
{
VideoParameters::VideoParameters() : Parameters(MediaType::Video)
{
    setName("VideoParameters");
}

namespace
{
constexpr AVRational DefaultFrameRate{16, 1};

// Both parts count: 0/1 is the initial value, and a rate with a zero denominator cannot be divided
// by.
bool known(AVRational rate)
{
    return rate.num != 0 && rate.den != 0;
}
} // namespace

void VideoParameters::setFrameRate(AVRational rate)
{
    if (known(rate))
    {
        m_frameRate = rate;
        return;
    }
    log(name(), LogLevel::Error, "setFrameRate failed: ", rate);
    m_frameRate = DefaultFrameRate;
    log(name(), LogLevel::Error, "seted default value: ", m_frameRate);
}

bool VideoParameters::betterThan(const std::shared_ptr<Parameters>& other) const
{
    const auto video = std::static_pointer_cast<VideoParameters>(other);
    // Compares pixel counts: 1280x720 (921600) beats 640x480 (307200). Equal counts are not
    // better, in either direction.
    return width() * height() > video->width() * video->height();
}

// Fills gaps only; values already set stay. The other parameters must be video ones, as the cast
// is not checked.
void VideoParameters::completeFrom(std::shared_ptr<Parameters> other)
{
    Parameters::completeFrom(other);
    const auto video = std::static_pointer_cast<VideoParameters>(other);
    if (width() == 0)
        setWidth(video->width());
    if (height() == 0)
        setHeight(video->height());
    // Matches the initial 0/1. If the other side has no rate either, setFrameRate logs errors and
    // stores the default.
    if (m_frameRate.num == 0 && m_frameRate.den != 0)
        setFrameRate(video->frameRate());
    if (pixelFormat() == -1)
        setPixelFormat(video->pixelFormat());
    if (m_gopSize == 0)
        m_gopSize = video->gopSize();
    if (m_data->sample_aspect_ratio.num == 0 && m_data->sample_aspect_ratio.den != 0)
        m_data->sample_aspect_ratio = video->sampleAspectRatio();
}

void VideoParameters::parseStream(AVStream* stream)
{
    Parameters::parseStream(stream);
    setWidth(stream->codecpar->width);
    setHeight(stream->codecpar->height);
    // The average rate, else the base rate; a live stream opened before its
    // pictures show their timing tells neither: the default is kept.
    const AVRational rate = known(stream->avg_frame_rate) ? stream->avg_frame_rate : stream->r_frame_rate;
    if (known(rate))
        setFrameRate(rate);
    else
    {
        // Assigned directly, since setFrameRate would log errors for what is a normal case here.
        m_frameRate = DefaultFrameRate;
        log(name(), LogLevel::Info, "the stream gives no frame rate, assumed: ", m_frameRate);
    }
    setPixelFormat(stream->codecpar->format);
    m_data->sample_aspect_ratio = stream->codecpar->sample_aspect_ratio;
    m_gopSize = StreamGopSize;
}

void VideoParameters::initCodecContext(AVCodecContext* context) const
{
    Parameters::initCodecContext(context);
    // The time base is the inverse of the rate, one tick per frame: 25/1 becomes 1/25. The rate
    // must be set before, as the initial 0/1 would give a zero denominator.
    context->time_base = {m_frameRate.den, m_frameRate.num};
    context->gop_size = m_gopSize;
}

void VideoParameters::parseCodecContext(AVCodecContext* context)
{
    Parameters::parseCodecContext(context);
    // Only the gop is taken over here; m_frameRate keeps its value.
    m_gopSize = context->gop_size;
}

std::string VideoParameters::toString() const
{
    return Parameters::toString() + ", " + std::to_string(width()) + "x" + std::to_string(height()) + ", " +
           utils::rational_to_string(m_frameRate) + " fps, gop " +
           (m_gopSize == 0 ? "N/A" : std::to_string(m_gopSize)) + ", " +
           utils::pixel_format_to_string(pixelFormat());
}
} // namespace fpp
