#pragma once
// The stream probe's work: opens a media URL as an input through the FFmpeg
// wrapper and keeps it open until the next open or the object's end.
// Thread: one thread (the probe's caller). Owner: its Vexo_Reader2.
#include <memory>
#include <string>

namespace fpp
{
class InputFormatContext;
}

namespace Corvane
{
class Vexo_Reader3pImpl
{
public:
    Vexo_Reader3pImpl() = default;
    ~Vexo_Reader3pImpl();
    Vexo_Reader3pImpl(const Vexo_Reader3pImpl&) = delete;
    Vexo_Reader3pImpl& operator=(const Vexo_Reader3pImpl&) = delete;

    // True when the URL opens. The opening is bounded by the wrapper's
    // opening time-out, shortened to timeoutMs when that is smaller and
    // positive. Nothing is read.
    bool open(std::string url, int timeoutMs);
    void setProtocolWhitelist(std::string whitelist) { m_protocolWhitelist = std::move(whitelist); }

private:
    std::string m_url;
    std::string m_protocolWhitelist;
    std::shared_ptr<fpp::InputFormatContext> m_context;
};
} // namespace Corvane
