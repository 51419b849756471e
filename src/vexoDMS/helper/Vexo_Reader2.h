#pragma once
// The stream probe: tells whether a media URL opens as an input. Each call
// site makes its own reader; it is not copied and is used by one thread.
// Owner: the caller (stack or shared pointer).
#include "vexoDMS/helper/VexoTimer.h"

#include <memory>
#include <string>

namespace Corvane
{
class Vexo_Reader3pImpl;

class Vexo_Reader2
{
public:
    Vexo_Reader2();
    ~Vexo_Reader2();
    Vexo_Reader2(const Vexo_Reader2&) = delete;
    Vexo_Reader2& operator=(const Vexo_Reader2&) = delete;

    // See Vexo_Reader3pImpl::open: at most timeoutMs when positive and below
    // the wrapper's opening time-out, else the wrapper's bound.
    bool open(std::string url, int timeoutMs);
    // The protocols the next opens may use (FFmpeg's comma list); empty: FFmpeg's own rules.
    void setProtocolWhitelist(std::string whitelist);
    // Time since the reader was made.
    std::int64_t elapsedMs() const { return m_timer.elapsedMs(); }

private:
    VexoTimer m_timer{false};
    std::shared_ptr<Vexo_Reader3pImpl> m_impl;
};
} // namespace Corvane
