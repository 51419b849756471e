/*
 * Scales frames through one cached scaler. Both convert calls go through scalerFor, which derives
 * the target from the frame at hand and replaces the scaler when it no longer fits. The flag
 * raised by such a replacement stays up until takeShapeChange collects it.
 */
#include "fpp/FrameConverter.h"

#include "fpp/VideoParameters.h"

#include <algorithm>
#include <cmath>

namespace fpp
{
FrameConverter::FrameConverter(int width, int height, int pixelFormat)
    : m_width(width), m_height(height), m_pixelFormat(pixelFormat)
{
}

FrameConverter FrameConverter::scaledBy(double factor, int pixelFormat)
{
    FrameConverter converter(0, 0, pixelFormat);
    converter.m_factor = factor;
    return converter;
}

namespace
{
int scaledSide(int side, double factor)
{
    // Halves round away from zero: 1921 * 0.5 = 960.5 gives 961. A tiny product such as 2 * 0.1
    // rounds to 0 and is lifted to 1.
    return factor == 1.0 ? side : std::max(1, static_cast<int>(std::lround(side * factor)));
}
} // namespace

int FrameConverter::targetWidth(const Frame& frame) const
{
    // Each side is decided alone: with width 640, height 0 and factor 1, a 1920 x 1080 frame
    // becomes 640 x 1080.
    return m_width > 0 ? m_width : scaledSide(frame.raw()->width, m_factor);
}

int FrameConverter::targetHeight(const Frame& frame) const
{
    return m_height > 0 ? m_height : scaledSide(frame.raw()->height, m_factor);
}

bool FrameConverter::matches(const Frame& frame) const
{
    const AVFrame* raw = frame.raw();
    return raw->width == targetWidth(frame) && raw->height == targetHeight(frame) &&
           raw->format == m_pixelFormat;
}

RescaleContext& FrameConverter::scalerFor(const Frame& frame)
{
    if (m_scaler && m_scaler->fits(frame))
        return *m_scaler;
    auto in = std::make_shared<VideoParameters>();
    // The frame's exact size: parameters' setters round to even numbers.
    in->raw()->width = frame.raw()->width;
    in->raw()->height = frame.raw()->height;
    in->setPixelFormat(frame.raw()->format);
    in->setTimeBase(frame.timeBase());
    auto out = std::make_shared<VideoParameters>();
    out->raw()->width = targetWidth(frame);
    out->raw()->height = targetHeight(frame);
    out->setPixelFormat(m_pixelFormat);
    // Read before m_scaler is replaced: the first build finds null and reports no change.
    m_shapeChanged = m_scaler != nullptr;
    m_scaler = std::make_unique<RescaleContext>(IOParams{in, out});
    return *m_scaler;
}

Frame FrameConverter::convert(const Frame& frame)
{
    return scalerFor(frame).scale(frame);
}

void FrameConverter::convertInto(const Frame& frame, std::uint8_t* const data[], const int linesize[])
{
    scalerFor(frame).scaleInto(frame, data, linesize);
}

bool FrameConverter::takeShapeChange()
{
    const bool changed = m_shapeChanged;
    m_shapeChanged = false;
    return changed;
}
} // namespace fpp
