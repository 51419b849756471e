#pragma once
// Base of the consumers that take media out of a running camera pipeline
// (the RTP sender of live video): a thread with its own event loop that knows
// its pipeline's key and has a key of its own (a braced UUID). Created by the
// device request handler, which starts it and hands it to the ConsumerManager;
// owned through std::shared_ptr by the manager (and its creator until then).
// The object lives in its own thread; its queued slots run there.
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/singleton/TimedSharedPointer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace fpp
{
class Frame;
}

namespace VexoStreamer
{
class ConsumerBase : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    using Clock = VexoCore::PayloadClock;
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    using ClockFunction = std::function<Clock::time_point()>;
    static constexpr std::int64_t FrameAgeLimitTicks = 200000000; // 20 s

    explicit ConsumerBase(std::string ctxProducerKey);
    ~ConsumerBase() override;

    std::string key() const { return m_key; }
    std::string ctxProducerKey() const { return m_ctxProducerKey; }

    // The clock that payload ages are read from; set before the thread
    // starts (tests). The steady clock otherwise.
    void setClock(ClockFunction clock) { m_clock = std::move(clock); }
    Clock::time_point now() const { return m_clock ? m_clock() : Clock::now(); }
    template <class T> std::int64_t payloadAgeTicks(const VexoCore::TimedSharedPointer<T>& payload) const
    {
        return std::chrono::duration_cast<Ticks>(now() - payload.createdAt()).count();
    }

public slots:
    // Accepts frames up to 20 s old; an older one is a fault of the feeding
    // pipeline: it is logged and the consumer ends its thread.
    void onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame);

protected:
    // The prologue every consumer's run() calls first; it does not enter
    // the event loop.
    void run() override;
    // Logs an exception caught in a slot of the consumer and ends the
    // consumer's event loop, so nothing leaves the loop unhandled.
    void endAfterError(const QString& where, const std::exception* error);

private:
    const std::string m_ctxProducerKey;
    const std::string m_key;
    ClockFunction m_clock;
};
} // namespace VexoStreamer
