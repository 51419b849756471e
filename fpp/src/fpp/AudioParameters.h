#pragma once
// Parameters of an audio stream; sample rate, format, channel layout and
// frame size live in the codec parameters record (FFmpeg's channel layout
// API; the layout is read and written as a native channel mask).
// Thread: one at a time. Owner: shared (std::shared_ptr) by pipeline stages.
#include "fpp/Parameters.h"

namespace fpp
{
class AudioParameters : public Parameters
{
public:
    AudioParameters();
    AudioParameters(const AudioParameters&) = default;
    AudioParameters& operator=(const AudioParameters&) = default;

    std::string toString() const override;
    bool betterThan(const std::shared_ptr<Parameters>& other) const override;
    void completeFrom(std::shared_ptr<Parameters> other) override;
    void parseStream(AVStream* stream) override;
    // The Parameters' steps; an encoder's context also counts time in its
    // samples (1/sample rate), so its priming delay lands in samples.
    void initCodecContext(AVCodecContext* context) const override;

    int sampleRate() const { return m_data->sample_rate; }
    int sampleFormat() const { return m_data->format; }
    int channels() const { return m_data->ch_layout.nb_channels; }
    // The native channel mask, 0 when the layout is unspecified.
    std::uint64_t channelLayout() const;
    int frameSize() const { return m_data->frame_size; }

    void setSampleRate(int rate) { m_data->sample_rate = rate; }
    void setSampleFormat(int format) { m_data->format = format; }
    // Keeps a layout of that many channels; otherwise an unspecified layout.
    void setChannels(int channels);
    // 0 makes the layout unspecified and keeps the channel count.
    void setChannelLayout(std::uint64_t layout);
    void setFrameSize(int frameSize) { m_data->frame_size = frameSize; }

    // Gives a record without a layout the default layout of its channel count.
    static void fixChannelLayout(AVCodecParameters* record);
};
} // namespace fpp
