#include "fpp/Parameters.h"

#include "fpp/FFmpegException.h"
#include "fpp/Utils.h"

#include <cstring>
#include <new>

namespace fpp
{
Parameters::Parameters(MediaType type) : MediaData(type)
{
    const AVMediaType avType = utils::from_media_type(type);
    m_data = avcodec_parameters_alloc();
    if (!m_data)
        throw std::bad_alloc();
    m_data->codec_type = avType;
    setName("Parameters");
}

Parameters::Parameters(const Parameters& other)
    : FFmpegObject<AVCodecParameters>(other), MediaData(other.type())
{
    m_data = avcodec_parameters_alloc();
    if (!m_data)
        throw std::bad_alloc();
    setName(other.name());
    try
    {
        FPP_CHECK(avcodec_parameters_copy(m_data, other.m_data), "avcodec_parameters_copy",
                  "fpp::Parameters::Parameters");
    }
    catch (...)
    {
        avcodec_parameters_free(&m_data);
        throw;
    }
    copyFields(other);
}

Parameters& Parameters::operator=(const Parameters& other)
{
    if (this == &other)
        return *this;
    setType(other.type());
    releaseExtradata();
    FPP_CHECK(avcodec_parameters_copy(m_data, other.m_data), "avcodec_parameters_copy",
              "fpp::Parameters::operator =");
    copyFields(other);
    return *this;
}

Parameters::~Parameters()
{
    avcodec_parameters_free(&m_data);
}

void Parameters::copyFields(const Parameters& other)
{
    m_codec = other.m_codec;
    m_duration = other.m_duration;
    m_streamIndex = other.m_streamIndex;
    m_timeBase = other.m_timeBase;
    m_formatFlags = other.m_formatFlags;
}

void Parameters::releaseExtradata()
{
    av_freep(&m_data->extradata);
    m_data->extradata_size = 0;
}

bool Parameters::isDecoder() const
{
    return m_codec && av_codec_is_decoder(m_codec) != 0;
}

bool Parameters::isEncoder() const
{
    return m_codec && av_codec_is_encoder(m_codec) != 0;
}

std::string Parameters::codecType() const
{
    return isDecoder() ? "decoder" : "encoder";
}

void Parameters::setDecoder(AVCodecID id)
{
    m_codec = avcodec_find_decoder(id);
    if (m_codec)
        m_data->codec_id = m_codec->id;
}

void Parameters::setEncoder(AVCodecID id)
{
    m_codec = avcodec_find_encoder(id);
    if (m_codec)
        m_data->codec_id = m_codec->id;
}

void Parameters::initCodecpar(AVCodecParameters* target) const
{
    FPP_CHECK(avcodec_parameters_copy(target, m_data), "avcodec_parameters_copy",
              "fpp::Parameters::initCodecpar");
}

void Parameters::parseCodecpar(const AVCodecParameters* source)
{
    FPP_CHECK(avcodec_parameters_copy(m_data, source), "avcodec_parameters_copy",
              "fpp::Parameters::parseCodecpar");
}

bool Parameters::betterThan(const std::shared_ptr<Parameters>& other) const
{
    return m_data->bit_rate > other->m_data->bit_rate;
}

void Parameters::completeFrom(std::shared_ptr<Parameters> other)
{
    const AVCodecParameters* theirs = other->m_data;
    if (m_data->extradata_size == 0)
    {
        releaseExtradata();
        if (theirs->extradata_size != 0)
        {
            auto* buffer = static_cast<std::uint8_t*>(
                av_mallocz(static_cast<std::size_t>(theirs->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!buffer)
                throw std::bad_alloc();
            std::memcpy(buffer, theirs->extradata, static_cast<std::size_t>(theirs->extradata_size));
            m_data->extradata = buffer;
            m_data->extradata_size = theirs->extradata_size;
        }
    }
    if (m_data->codec_id == AV_CODEC_ID_NONE)
    {
        m_codec = avcodec_find_encoder(theirs->codec_id);
        if (m_codec)
            m_data->codec_id = m_codec->id;
    }
    if (m_data->bit_rate == 0)
        m_data->bit_rate = theirs->bit_rate;
    if (m_timeBase.num == 0 && m_timeBase.den != 0)
        m_timeBase = other->m_timeBase;
}

void Parameters::parseStream(AVStream* stream)
{
    parseCodecpar(stream->codecpar);
    m_codec = avcodec_find_decoder(m_data->codec_id);
    if (m_codec)
        m_data->codec_id = m_codec->id;
    if (stream->duration != AV_NOPTS_VALUE)
        m_duration = stream->duration;
    m_streamIndex = stream->index;
    m_timeBase = stream->time_base;
}

void Parameters::initCodecContext(AVCodecContext* context) const
{
    FPP_CHECK(avcodec_parameters_to_context(context, m_data), "avcodec_parameters_to_context",
              "fpp::Parameters::initCodecContext");
    if (m_formatFlags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (isEncoder() && context->extradata)
    {
        av_freep(&context->extradata);
        context->extradata_size = 0;
    }
}

void Parameters::parseCodecContext(AVCodecContext* context)
{
    FPP_CHECK(avcodec_parameters_from_context(m_data, context), "avcodec_parameters_from_context",
              "fpp::Parameters::parseCodecContext");
}

std::string Parameters::toString() const
{
    std::string text = utils::media_type_to_string(type()) + " " + (m_codec ? m_codec->name : "none");
    if (!m_codec)
        return text;
    return text + " " + codecType() + ", " +
           (m_data->bit_rate == 0 ? "N/A" : std::to_string(m_data->bit_rate)) + " bit/s, dur " +
           std::to_string(m_duration) + ", tb " + utils::rational_to_string(m_timeBase);
}
} // namespace fpp
