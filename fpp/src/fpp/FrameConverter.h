#pragma once
// Converts video frames to one target shape (size and pixel format) through
// a scaler that it builds from the frames themselves and rebuilds whenever
// their size or pixel format changes mid-stream, so a camera that switches
// resolution reaches a fixed-size consumer (an encoder, an analytics buffer)
// converted instead of being read past. A target size of 0 follows the
// input frame's size; a converter made by scaledBy follows it scaled by a
// factor (a smaller picture straight from the decoded frame).
// Thread: the producer thread that made it. Owner: that producer.
#include "fpp/Frame.h"
#include "fpp/RescaleContext.h"

#include <memory>

namespace fpp
{
class FrameConverter
{
public:
    FrameConverter(int width, int height, int pixelFormat);
    // Each frame's size times factor, rounded, at least 1 x 1.
    static FrameConverter scaledBy(double factor, int pixelFormat);

    // Whether the frame already has the target shape.
    bool matches(const Frame& frame) const;
    // A new frame of the target shape with the input's properties.
    Frame convert(const Frame& frame);
    // The same into caller-owned planes of the target shape for this frame
    // (targetWidth/targetHeight of the frame).
    void convertInto(const Frame& frame, std::uint8_t* const data[], const int linesize[]);
    int targetWidth(const Frame& frame) const;
    int targetHeight(const Frame& frame) const;
    // True once after a convert that (re)built the scaler for a new input
    // shape other than the first: callers log the change once.
    bool takeShapeChange();

private:
    RescaleContext& scalerFor(const Frame& frame);

    int m_width;
    int m_height;
    int m_pixelFormat;
    double m_factor = 1.0;
    std::unique_ptr<RescaleContext> m_scaler;
    bool m_shapeChanged = false;
};
} // namespace fpp
