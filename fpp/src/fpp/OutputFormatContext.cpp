#include "fpp/OutputFormatContext.h"

#include "fpp/Dictionary.h"
#include "fpp/FFmpegException.h"
#include "fpp/Logger.h"
#include "fpp/Utils.h"

#include <stdexcept>

namespace fpp
{
namespace
{
bool startsWithScheme(const std::string& text, const char* scheme)
{
    const std::string prefix = std::string(scheme) + "://";
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}
} // namespace

OutputFormatContext::OutputFormatContext(std::string locator, std::string protocolWhitelist)
    : m_protocolWhitelist(protocolWhitelist.empty() ? defaultWhitelist(locator)
                                                    : std::move(protocolWhitelist))
{
    setName("OutFmtCtx");
    setMediaResourceLocator(std::move(locator));
}

OutputFormatContext::~OutputFormatContext()
{
    try
    {
        close();
    }
    catch (...)
    {
    }
}

std::string OutputFormatContext::defaultWhitelist(const std::string& locator)
{
    if (startsWithScheme(locator, "rtp"))
        return "rtp,udp";
    if (startsWithScheme(locator, "rtmp"))
        return "rtmp,tcp";
    if (startsWithScheme(locator, "rtmps"))
        return "rtmps,tcp,tls";
    return "file";
}

void OutputFormatContext::createContext()
{
    AVFormatContext* context = nullptr;
    FPP_CHECK(avformat_alloc_output_context2(&context, nullptr, utils::guess_format(mediaResourceLocator()),
                                             mediaResourceLocator().c_str()),
              "avformat_alloc_output_context2", "fpp::OutputFormatContext::createContext");
    m_outputFormat = context->oformat;
    setInterruptCallback(context);
    reset(context);
}

bool OutputFormatContext::needsFile() const
{
    return !(raw()->oformat->flags & AVFMT_NOFILE);
}

void OutputFormatContext::createStream(std::shared_ptr<Parameters> parameters)
{
    AVFormatContext* context = raw();
    parameters->setFormatFlags(context->oformat->flags);
    AVStream* stream = avformat_new_stream(context, parameters->codec());
    setStreams(
        [&]
        {
            auto list = streams();
            list.push_back(std::make_shared<Stream>(stream, parameters));
            return list;
        }());
}

void OutputFormatContext::setTag(const std::string& name, const std::string& value)
{
    FPP_CHECK(av_dict_set(&raw()->metadata, name.c_str(), value.c_str(), 0), "av_dict_set",
              "fpp::OutputFormatContext::setTag");
}

bool OutputFormatContext::openContext(Options /*options*/)
{
    AVFormatContext* context = raw();
    if (context->nb_streams == 0)
        throw std::logic_error("Can't open context without streams");
    for (const auto& stream : streams())
    {
        stream->parameters->initCodecpar(stream->codecpar());
        // A tag of the source container may be foreign to this muxer: let it choose.
        stream->codecpar()->codec_tag = 0;
    }

    resetTimeout(openingTimeout());
    if (needsFile())
    {
        Dictionary whitelist({{"protocol_whitelist", m_protocolWhitelist}});
        const int opened = avio_open2(&context->pb, mediaResourceLocator().c_str(), AVIO_FLAG_WRITE,
                                      &context->interrupt_callback, whitelist.get());
        if (opened < 0)
        {
            setLastError(opened);
            av_dict_free(whitelist.get());
            return false;
        }
    }
    // The header is only buffered: written out now, a file that cannot take
    // it (a full disk) fails its open instead of its first packets.
    const int header = avformat_write_header(context, nullptr);
    if (header >= 0 && needsFile())
        avio_flush(context->pb);
    if (header < 0 || (needsFile() && context->pb->error < 0))
    {
        setLastError(header < 0 ? header : context->pb->error);
        if (needsFile())
            avio_closep(&context->pb);
        return false;
    }
    for (const auto& stream : streams())
        stream->parameters->setTimeBase(stream->raw()->time_base);
    m_outputFormat = context->oformat;
    return true;
}

void OutputFormatContext::closeContext()
{
    AVFormatContext* context = raw();
    const int trailer = av_write_trailer(context);
    int closed = 0;
    if (needsFile())
        closed = avio_closep(&context->pb);
    m_outputFormat = nullptr;
    FPP_CHECK(trailer, "av_write_trailer", "fpp::OutputFormatContext::writeTrailer");
    FPP_CHECK(closed, "avio_close", "fpp::OutputFormatContext::closeContext");
}

void OutputFormatContext::closeAfterFailedWrite()
{
    // The peer is gone or stalled: no trailer, only the byte stream is closed
    // (its last flush fails at once, the time-out having passed).
    AVFormatContext* context = raw();
    if (needsFile())
        avio_closep(&context->pb);
    m_outputFormat = nullptr;
    release();
}

bool OutputFormatContext::dropsFailedPackets() const
{
    const AVOutputFormat* format = raw()->oformat;
    return format && std::string(format->name) == "rtp";
}

void OutputFormatContext::flush()
{
    if (closed())
        return;
    resetTimeout(writingTimeout());
    AVFormatContext* context = raw();
    int result = av_write_frame(context, nullptr);
    // What the byte stream buffers goes to the file too, so that a write
    // the disk refuses shows here.
    if (result >= 0 && context->pb)
    {
        avio_flush(context->pb);
        result = context->pb->error;
    }
    if (result < 0)
        throw FFmpegException("OutputFormatContext flush failed", result);
}

std::string OutputFormatContext::sdp()
{
    // Large enough for any real session description.
    char buffer[16384] = {};
    AVFormatContext* context = raw();
    FPP_CHECK(av_sdp_create(&context, 1, buffer, sizeof(buffer)), "av_sdp_create",
              "fpp::OutputFormatContext::sdp");
    std::string text = std::string(buffer) + "\n";
    const std::size_t cut = text.find("; sprop-parameter-sets");
    if (cut != std::string::npos)
        text.erase(cut, text.find('\n', cut) - cut);
    return text;
}

std::string OutputFormatContext::formatName() const
{
    const AVOutputFormat* format = raw()->oformat;
    return format ? format->name : "";
}

std::vector<std::shared_ptr<Stream>> OutputFormatContext::parseFormatContext()
{
    throw std::logic_error("OutputFormatContext::parseFormatContext()");
}
} // namespace fpp
