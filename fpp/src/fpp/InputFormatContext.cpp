/*
 * Opens a locator as an FFmpeg input, lists its streams and hands out stamped packets. openContext
 * settles the format, adjusts the options, opens and probes the source, and closes it again if a
 * later step fails. read needs an opened context; it reports the end as an EndOfFile packet and
 * read errors as exceptions.
 */
#include "fpp/InputFormatContext.h"

#include "fpp/Logger.h"

#include "fpp/CaptureDevices.h"
#include "fpp/Dictionary.h"
#include "fpp/FFmpegException.h"
#include "fpp/Utils.h"

#include <algorithm>
#include <cstring>

namespace fpp
{
InputFormatContext::InputFormatContext(std::string locator, const char* formatName)
{
    findInputFormat(formatName);
    setName("InFmtCtx");
    setMediaResourceLocator(std::move(locator));
}

InputFormatContext::~InputFormatContext()
{
    // Closed here because closeContext is virtual: from the base destructor this class's version
    // can no longer be reached. No exception may leave a destructor.
    try
    {
        close();
    }
    catch (...)
    {
    }
}

void InputFormatContext::findInputFormat(const char* formatName)
{
    m_inputFormat = nullptr;
    if (!formatName || !*formatName)
        return;
    // Device formats can be found by name only once they are registered. An unknown name yields
    // null, as if none had been given.
    for (const char* device : {"v4l2", "x11grab", "lavfi"})
        if (std::strcmp(formatName, device) == 0)
            utils::register_devices();
    m_inputFormat = av_find_input_format(formatName);
}

bool InputFormatContext::openContext(Options options)
{
    // Null after a close too, so a reopen picks the format from the locator. If the guess finds
    // nothing, FFmpeg probes the source.
    if (!m_inputFormat)
        findInputFormat(utils::guess_format(mediaResourceLocator()));
    const char* format = m_inputFormat ? m_inputFormat->name : nullptr;
    const std::string url = CaptureDevices::deviceUrl(mediaResourceLocator(), format);
    if (format && std::strcmp(format, "x11grab") == 0)
        options = CaptureDevices::x11Options(std::move(options));
    if (!m_protocolWhitelist.empty())
    {
        // The context's list wins over any the caller's options carry.
        options.erase(std::remove_if(options.begin(), options.end(),
                                     [](const auto& option) {
                                         return option.first == "protocol_whitelist" ||
                                                option.first == "protocol_blacklist";
                                     }),
                      options.end());
        options.emplace_back("protocol_whitelist", m_protocolWhitelist);
    }
    Dictionary dictionary(std::move(options));

    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return false;
    setInterruptCallback(context);
    // One deadline covers both opening and probing: with 20000 ms, an opening that takes 15000
    // leaves 5000 for the stream information.
    resetTimeout(openingTimeout());
    m_openError = avformat_open_input(&context, url.c_str(), m_inputFormat, dictionary.get());
    // avformat_open_input has already freed the context when it fails, so it is not closed here.
    if (m_openError < 0)
    {
        setLastError(m_openError);
        // A failed open drops its options: none of them is reported as unused.
        av_dict_free(dictionary.get());
        return false;
    }
    resetUnowned(context);
    // Set before parseFormatContext, which takes the flags from it; FFmpeg may have detected the
    // format itself.
    m_inputFormat = context->iformat;

    const int result = avformat_find_stream_info(context, nullptr);
    if (result < 0)
    {
        // open has not marked the context opened yet, so a later close would return early; the
        // cleanup has to happen here.
        avformat_close_input(&context);
        m_object.reset();
        m_inputFormat = nullptr;
        throw FFmpegException("Failed to retrieve input stream information", result);
    }
    try
    {
        setStreams(parseFormatContext());
    }
    catch (...)
    {
        avformat_close_input(&context);
        m_object.reset();
        m_inputFormat = nullptr;
        throw;
    }
    return true;
}

void InputFormatContext::closeContext()
{
    AVFormatContext* context = raw();
    avformat_close_input(&context);
    m_object.reset();
    m_inputFormat = nullptr;
}

std::string InputFormatContext::formatName() const
{
    const AVInputFormat* format = raw()->iformat;
    return format ? format->name : "";
}

std::vector<std::shared_ptr<Stream>> InputFormatContext::parseFormatContext()
{
    std::vector<std::shared_ptr<Stream>> streams;
    AVFormatContext* context = raw();
    for (unsigned i = 0; i < context->nb_streams; ++i)
    {
        // Kept in FFmpeg's order, since processPacket uses a packet's stream index as the position
        // in this list.
        auto stream = std::make_shared<Stream>(context->streams[i]);
        stream->parameters->setFormatFlags(m_inputFormat ? m_inputFormat->flags : 0);
        streams.push_back(stream);
    }
    return streams;
}

Packet InputFormatContext::read()
{
    resetTimeout(readingTimeout());
    Packet packet(MediaType::Unknown);
    // A read that a stop cuts short leaves FFmpeg complaining about the end
    // it never got: those lines are warnings.
    const Logger::CutOffScope cutOff(timeoutClock().stopFlag());
    const int result = av_read_frame(raw(), packet.raw());
    // Returned before processPacket, because the end of the source belongs to no stream.
    if (result == AVERROR_EOF)
        return Packet(MediaType::EndOfFile);
    if (result < 0)
        throw FFmpegException("Cannot read source: '" + maskedLocator() + "'", result);
    processPacket(packet);
    return packet;
}
} // namespace fpp
