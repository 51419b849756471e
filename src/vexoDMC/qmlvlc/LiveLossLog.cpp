/*
 * Collects complaints and drop counts in one batch, shared by the noting and the decoding thread
 * under m_mutex, and writes it out as at most two warnings, one for each kind. The first note of a
 * batch starts its clock; packetDecoded() writes the batch once it is ReportEvery old, and flush()
 * writes it at any age.
 */
#include "vexoDMC/qmlvlc/LiveLossLog.h"

#include "fpp/Logger.h"

namespace QmlVlc
{
namespace
{
constexpr std::chrono::seconds ReportEvery{1};
} // namespace

LiveLossLog::LiveLossLog(std::string stream) : m_stream(std::move(stream)) {}

void LiveLossLog::complaint(const std::string& message)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Comes before the count goes up, since noteBegins() knows the first note of a batch by both
    // counts still being zero.
    noteBegins();
    ++m_complaints;
    m_last = message;
}

void LiveLossLog::dropped(int packets)
{
    if (packets <= 0)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    noteBegins();
    m_dropped += packets;
}

void LiveLossLog::packetDecoded()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if ((m_complaints > 0 || m_dropped > 0) && std::chrono::steady_clock::now() - m_since >= ReportEvery)
        report();
}

void LiveLossLog::flush()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_complaints > 0 || m_dropped > 0)
        report();
}

void LiveLossLog::noteBegins()
{
    if (m_complaints == 0 && m_dropped == 0)
        m_since = std::chrono::steady_clock::now();
}

// The caller holds m_mutex. Zeroing both counts makes the next note start a new clock.
void LiveLossLog::report()
{
    if (m_complaints > 0)
        fpp::log("LiveEngine", fpp::LogLevel::Warning, m_stream, ": ", m_complaints,
                 " packets read or decoded with errors after lost packets (the picture mends at the next "
                 "key picture; last: ",
                 m_last, ")");
    if (m_dropped > 0)
        fpp::log("LiveEngine", fpp::LogLevel::Warning, m_stream, ": the decoder fell behind: ", m_dropped,
                 " packets dropped, decoding went on from a newer key picture");
    m_complaints = 0;
    m_dropped = 0;
    m_last.clear();
}
} // namespace QmlVlc
