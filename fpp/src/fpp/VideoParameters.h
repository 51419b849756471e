#pragma once
// Parameters of a video stream: adds the gop size and the frame rate; width,
// height, pixel format and aspect ratio live in the codec parameters record.
// Thread: one at a time. Owner: shared (std::shared_ptr) by pipeline stages.
#include "fpp/Parameters.h"

namespace fpp
{
class VideoParameters : public Parameters
{
public:
    VideoParameters();
    VideoParameters(const VideoParameters&) = default;
    VideoParameters& operator=(const VideoParameters&) = default;

    std::string toString() const override;
    bool betterThan(const std::shared_ptr<Parameters>& other) const override;
    void completeFrom(std::shared_ptr<Parameters> other) override;
    void parseStream(AVStream* stream) override;
    void initCodecContext(AVCodecContext* context) const override;
    void parseCodecContext(AVCodecContext* context) override;

    int width() const { return m_data->width; }
    int height() const { return m_data->height; }
    int pixelFormat() const { return m_data->format; }
    AVRational frameRate() const { return m_frameRate; }
    AVRational sampleAspectRatio() const { return m_data->sample_aspect_ratio; }
    int gopSize() const { return m_gopSize; }

    // Width and height are stored rounded toward zero to an even number.
    void setWidth(int width) { m_data->width = width / 2 * 2; }
    void setHeight(int height) { m_data->height = height / 2 * 2; }
    void setPixelFormat(int format) { m_data->format = format; }
    void setGopSize(int gopSize) { m_gopSize = gopSize; }
    void setSampleAspectRatio(AVRational ratio) { m_data->sample_aspect_ratio = ratio; }
    // A rate with a zero part is replaced by 16/1 (two error lines).
    void setFrameRate(AVRational rate);

    // The gop of a stream read from a source (the value FFmpeg's stream
    // context held before it went away).
    static constexpr int StreamGopSize = 12;

private:
    int m_gopSize = 0;
    AVRational m_frameRate{0, 1};
};
} // namespace fpp
