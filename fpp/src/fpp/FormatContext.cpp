/*
 * Runs the life of a media context around the hooks of a derived class: open calls openContext,
 * write stamps and sends packets, close calls closeContext and then drops the context and the
 * streams. The blocking calls share one clock, which close and write restart before they enter
 * FFmpeg. A write that times out or is interrupted closes the context from within, so opened() can
 * turn false between two writes.
 */
#include "fpp/FormatContext.h"

#include "fpp/Logger.h"
#include "fpp/Utils.h"

#include <climits>
#include <new>

extern "C"
{
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace fpp
{
FormatContext::FormatContext()
{
    setName("FormatContext");
}

FormatContext::~FormatContext() = default;

std::string FormatContext::toString() const
{
    std::string text = formatName() + ", " + maskedLocator() + ":";
    for (const auto& stream : m_streams)
        text += "\n" + stream->toString();
    return text;
}

void FormatContext::setMediaResourceLocator(std::string locator)
{
    m_locator = std::move(locator);
    if (!m_locator.empty())
        createContext();
}

std::string FormatContext::maskedLocator() const
{
    return utils::masked_locator(m_locator);
}

void FormatContext::createContext()
{
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        throw std::bad_alloc();
    reset(context);
}

void FormatContext::setInterruptCallback(AVFormatContext* context)
{
    context->interrupt_callback.callback = &FormatContext::interrupt_callback;
    // The FFmpeg context keeps the address of m_timeout, so this object must outlive it.
    context->interrupt_callback.opaque = &m_timeout;
}

bool FormatContext::open(Options options)
{
    if (m_opened)
    {
        log(name(), LogLevel::Error, "Context already opened");
        return false;
    }
    m_lastError.clear();
    if (openContext(std::move(options)))
    {
        m_opened = true;
        // Forgets the zero time of an earlier opening, so setZeroTime counts only when it is
        // called after open.
        m_zeroOffsetUs = INT64_MIN;
        log(name(), LogLevel::Info, toString());
        return true;
    }
    if (m_lastError.empty())
        m_lastError = "open failed";
    if (!m_quietFailure)
        log(name(), LogLevel::Error, "Could not open ", maskedLocator(), ": ", m_lastError);
    return false;
}

void FormatContext::setLastError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    m_lastError = text;
}

void FormatContext::close()
{
    if (!m_opened)
        return;
    // A fresh deadline, since the one left by the last read or write may have run out and would
    // interrupt the closing at once.
    resetTimeout(m_closingTimeout);
    try
    {
        closeContext();
    }
    catch (...)
    {
        release();
        throw;
    }
    release();
}

void FormatContext::release()
{
    m_object.reset();
    m_streams.clear();
    m_opened = false;
}

std::shared_ptr<Stream> FormatContext::stream(MediaType type) const
{
    for (const auto& stream : m_streams)
        if (stream->parameters && stream->parameters->type() == type)
            return stream;
    return {};
}

void FormatContext::processPacket(Packet& packet)
{
    // An index outside the list throws std::out_of_range; -1 turns into a huge unsigned value and
    // throws too.
    const auto& stream = m_streams.at(static_cast<std::size_t>(packet.streamIndex()));
    stream->stampPacket(packet);
    packet.setType(stream->timeIsOver() ? MediaType::EndOfFile : stream->type());
}

bool FormatContext::write(Packet packet, WriteMode mode)
{
    if (!m_opened)
        return false;
    processPacket(packet);
    if (m_fromZero)
        shiftToZero(packet);
    resetTimeout(m_writingTimeout);
    AVFormatContext* context = raw();
    const int result = mode == Direct ? av_write_frame(context, packet.raw())
                                      : av_interleaved_write_frame(context, packet.raw());
    if (result >= 0)
        return true;
    const bool ioFailed = context->pb && context->pb->error < 0;
    if (ioFailed && result != AVERROR_EXIT && !m_timeout.fired() && dropsFailedPackets())
    {
        // A send refused by the network (unreachable during a link flap,
        // refused by the peer): this packet is lost, the stream goes on.
        context->pb->error = 0;
        return false;
    }
    // A failure that is none of these, such as a packet the muxer rejects, leaves the context open
    // and only returns false.
    if (result == AVERROR_EXIT || m_timeout.fired() || ioFailed)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof(text));
        log(name(), LogLevel::Error, "Write failed, closing ", maskedLocator(), ": ", text);
        closeAfterFailedWrite();
    }
    return false;
}

void FormatContext::shiftToZero(Packet& packet)
{
    // The decoding time is preferred because it does not lie after the presentation time. With
    // time base 1/1000, dts 5000 and pts 5080, the offset becomes 5000000 us and the packet leaves
    // with dts 0 and pts 80. A stream in 1/90000 is then shifted by 450000 ticks, the same 5 s.
    const std::int64_t first = packet.dts() != AV_NOPTS_VALUE ? packet.dts() : packet.pts();
    if (first == AV_NOPTS_VALUE)
        return;
    if (m_zeroOffsetUs == INT64_MIN)
        m_zeroOffsetUs = av_rescale_q(first, packet.timeBase(), AV_TIME_BASE_Q);
    const std::int64_t shift = av_rescale_q(m_zeroOffsetUs, AV_TIME_BASE_Q, packet.timeBase());
    if (packet.pts() != AV_NOPTS_VALUE)
        packet.setPts(packet.pts() - shift);
    if (packet.dts() != AV_NOPTS_VALUE)
        packet.setDts(packet.dts() - shift);
}

void FormatContext::closeAfterFailedWrite()
{
    // close releases the context even when it throws, so nothing is left to undo here.
    try
    {
        close();
    }
    catch (...)
    {
    }
}
} // namespace fpp
