/*
 * Keeps an audio stream's description inside the codec parameters record, so reads and writes go
 * straight to that record. Changes to the layout or the channel count made here end by copying the
 * result into the record's older channel fields. Merging with another set of parameters fills only
 * fields that are still unset, while reading a stream first repairs its layout and then runs the
 * base class's steps.
 */
#include "fpp/AudioParameters.h"

#include "fpp/Utils.h"

namespace fpp
{
namespace
{
// The record's older channel fields win over the layout when they disagree,
// so they are kept in step with it.
void syncLegacyChannels(AVCodecParameters* record)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    record->channels = record->ch_layout.nb_channels;
    record->channel_layout = utils::channel_mask(record->ch_layout);
#pragma GCC diagnostic pop
}
} // namespace

AudioParameters::AudioParameters() : Parameters(MediaType::Audio)
{
    setName("AudioParameters");
}

std::uint64_t AudioParameters::channelLayout() const
{
    return utils::channel_mask(m_data->ch_layout);
}

void AudioParameters::setChannels(int channels)
{
    if (m_data->ch_layout.nb_channels == channels)
        return;
    // Uninit also zeroes the layout, so order and count have to be written after it.
    av_channel_layout_uninit(&m_data->ch_layout);
    m_data->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    m_data->ch_layout.nb_channels = channels;
    syncLegacyChannels(m_data);
}

void AudioParameters::setChannelLayout(std::uint64_t layout)
{
    // Saved first because uninit clears the count. A mask of 0 on a 6-channel record therefore
    // leaves 6 channels of unspecified order, while mask 0x3 gives two channels whatever the count
    // was.
    const int channels = m_data->ch_layout.nb_channels;
    av_channel_layout_uninit(&m_data->ch_layout);
    if (layout == 0 || av_channel_layout_from_mask(&m_data->ch_layout, layout) < 0)
    {
        m_data->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        m_data->ch_layout.nb_channels = channels;
    }
    syncLegacyChannels(m_data);
}

void AudioParameters::fixChannelLayout(AVCodecParameters* record)
{
    // Without a positive count there is nothing to derive a default from; an unspecified layout of
    // 2 channels becomes stereo.
    if (record->ch_layout.order == AV_CHANNEL_ORDER_NATIVE || record->ch_layout.nb_channels <= 0)
        return;
    const int channels = record->ch_layout.nb_channels;
    av_channel_layout_uninit(&record->ch_layout);
    av_channel_layout_default(&record->ch_layout, channels);
    syncLegacyChannels(record);
}

bool AudioParameters::betterThan(const std::shared_ptr<Parameters>& other) const
{
    // The cast is unchecked, so other must be audio parameters. 48000 Hz stereo (96000) beats
    // 44100 Hz stereo (88200); equal products give false.
    const auto audio = std::static_pointer_cast<AudioParameters>(other);
    return sampleRate() * channels() > audio->sampleRate() * audio->channels();
}

void AudioParameters::completeFrom(std::shared_ptr<Parameters> other)
{
    Parameters::completeFrom(other);
    const auto audio = std::static_pointer_cast<AudioParameters>(other);
    if (sampleRate() == 0)
        setSampleRate(audio->sampleRate());
    if (sampleFormat() == -1)
        setSampleFormat(audio->sampleFormat());
    // The layout goes before the count, since a known mask brings its own channel count.
    if (channelLayout() == 0)
        setChannelLayout(audio->channelLayout());
    if (channels() == 0)
        setChannels(audio->channels());
}

void AudioParameters::parseStream(AVStream* stream)
{
    fixChannelLayout(stream->codecpar);
    Parameters::parseStream(stream);
}

std::string AudioParameters::toString() const
{
    return Parameters::toString() + ", sample_rate " + std::to_string(sampleRate()) + ", " +
           utils::sample_format_to_string(sampleFormat()) + ", channel_layout " +
           utils::channel_layout_to_string(channels(), channelLayout()) + ", channels " +
           std::to_string(channels());
}
void AudioParameters::initCodecContext(AVCodecContext* context) const
{
    Parameters::initCodecContext(context);
    if (isEncoder() && sampleRate() > 0)
        context->time_base = AVRational{1, sampleRate()};
}
} // namespace fpp
