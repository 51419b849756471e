/*
 * Binds an FFmpeg stream to a Parameters object and keeps packet timing in the parameters' time
 * base. An input stream fills its parameters; an output stream is filled from them. After that
 * stampPacket converts, completes and counts the packets, and must see them in stream order, since
 * the dts of one packet helps to set the duration of the next.
 */
#include "fpp/Stream.h"

#include "fpp/AudioParameters.h"
#include "fpp/Logger.h"
#include "fpp/Utils.h"
#include "fpp/VideoParameters.h"

#include <cstdlib>
#include <stdexcept>

extern "C"
{
#include <libavutil/mathematics.h>
}

namespace fpp
{
// The stream must not be null: its codec type is read before the body runs. An unknown type
// throws, because make_params has no class for it.
Stream::Stream(AVStream* stream) : MediaData(utils::to_media_type(stream->codecpar->codec_type))
{
    m_data = stream;
    parameters = utils::make_params(type());
    parameters->parseStream(stream);
    setName("In" + utils::media_type_to_string(type()) + "Stream");
}

Stream::Stream(AVStream* stream, std::shared_ptr<Parameters> params) : MediaData(params->type())
{
    setName("Out" + utils::media_type_to_string(type()) + "Stream");
    if (!stream)
        throw std::runtime_error("stream is null");
    m_data = stream;
    parameters = std::move(params);
    parameters->initCodecpar(stream->codecpar);
    // Index -1 stands for not assigned, and the parameters take the stream's index. An index set
    // before is written into the stream instead.
    if (parameters->streamIndex() == -1)
        parameters->setStreamIndex(stream->index);
    else
        stream->index = static_cast<int>(parameters->streamIndex());
}

AVCodecParameters* Stream::codecpar() const
{
    if (!m_data)
        throw std::runtime_error("stream is null");
    return m_data->codecpar;
}

std::int64_t Stream::defaultDuration() const
{
    const AVRational tb = parameters->timeBase();
    if (tb.num == 0 || tb.den == 0)
        return 0;
    if (type() == MediaType::Video)
    {
        const AVRational rate = std::static_pointer_cast<VideoParameters>(parameters)->frameRate();
        if (rate.num == 0 || rate.den == 0)
            return 0;
        // Ticks per second over frames per second: a time base of 1/90000 at 25/1 gives 90000 / 25
        // = 3600. A fraction is cut off.
        return static_cast<std::int64_t>((double(tb.den) / tb.num) / (double(rate.num) / rate.den));
    }
    if (type() == MediaType::Audio)
    {
        // One frame of samples, when the stream tells its frame size.
        const auto audio = std::static_pointer_cast<AudioParameters>(parameters);
        if (audio->frameSize() <= 0 || audio->sampleRate() <= 0)
            return 0;
        return av_rescale_q(audio->frameSize(), {1, audio->sampleRate()}, tb);
    }
    return 0;
}

void Stream::stampPacket(Packet& packet)
{
    const AVRational tb = parameters->timeBase();
    // With a zero time base there is no unit to convert from, so the timestamps stay as they are.
    // The conversion comes first because the distance to m_lastDts below needs both values in the
    // stream's unit.
    if (av_cmp_q(packet.timeBase(), {0, 1}) != 0)
        av_packet_rescale_ts(packet.raw(), packet.timeBase(), tb);
    if (packet.duration() == 0)
    {
        // Without two dts values there is no distance to measure, so the nominal duration is used.
        if (m_lastDts == AV_NOPTS_VALUE || packet.dts() == AV_NOPTS_VALUE)
            packet.setDuration(defaultDuration());
        else
            packet.setDuration(std::llabs(packet.dts() - m_lastDts));
    }
    if (packet.dts() != AV_NOPTS_VALUE)
        m_lastDts = packet.dts();
    packet.setPos(-1);
    packet.setTimeBase(tb);
    parameters->increaseDuration(packet.duration());
}

bool Stream::timeIsOver() const
{
    const std::int64_t ms = av_rescale_q(parameters->duration(), parameters->timeBase(), {1, 1000});
    if (ms < m_endMs - m_startMs)
        return false;
    log(name(), LogLevel::Info, "Time is over: ", utils::time_to_string(ms, {1, 1000}));
    return true;
}

std::string Stream::toString() const
{
    std::string text = "[" + std::to_string(m_data ? m_data->index : -1) + "] " +
                       utils::media_type_to_string(type()) + " stream";
    if (m_data)
        if (const AVDictionaryEntry* language =
                av_dict_get(m_data->metadata, "language", nullptr, AV_DICT_MATCH_CASE))
            text += std::string("(") + language->value + ")";
    return text + ": " + parameters->toString();
}
} // namespace fpp
