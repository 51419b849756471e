#pragma once
// Base of every stage of a camera pipeline: a thread that lives in itself and
// runs its own event loop, so the stage's queued slots run there. Created by
// the pipeline (any thread) and owned by it through a SharedPointerEx; the
// destructor quits the thread and waits for it. Stages exchange payloads as
// TimedSharedPointer and judge their age with payloadAgeTicks.
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/singleton/TimedSharedPointer.h"
#include "vexoRestreamer/PipelineTypes.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace VexoStreamer
{
class ProducerBase : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    // Payload ages are counted in 100 ns ticks of the steady clock, the one
    // payloads are stamped with: a step of the system clock ages nothing.
    using Clock = VexoCore::PayloadClock;
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    using ClockFunction = std::function<Clock::time_point()>;
    static constexpr std::int64_t TicksPerSecond = 10000000;

    ProducerBase(const QString& ctxProducerKey, const QString& type);
    ~ProducerBase() override;

    const QString& type() const { return m_type; }
    const QString& ctxProducerKey() const { return m_ctxProducerKey; }

    // The clock that payload ages are read from. Set it before the thread
    // starts (tests); the steady clock otherwise.
    void setClock(ClockFunction clock) { m_clock = std::move(clock); }
    Clock::time_point now() const { return m_clock ? m_clock() : Clock::now(); }
    // The system clock (ms since the epoch): the times recordings are dated by.
    static qint64 nowMsecsSinceEpoch();

    template <class T> std::int64_t payloadAgeTicks(const VexoCore::TimedSharedPointer<T>& payload) const
    {
        return std::chrono::duration_cast<Ticks>(now() - payload.createdAt()).count();
    }
    // Throws std::runtime_error with payloadTooOldText when the payload is
    // older than limitTicks; an age of exactly limitTicks passes.
    template <class T>
    void requireAgeWithin(const VexoCore::TimedSharedPointer<T>& payload, std::int64_t limitTicks) const
    {
        const std::int64_t age = payloadAgeTicks(payload);
        if (age > limitTicks)
            throw std::runtime_error(payloadTooOldText(age, limitTicks).toStdString());
    }

    // The shutdown hook; runs in the stage's thread when shutdownSignal is
    // emitted. The base only logs; the thread keeps running.
    virtual void shutdownSlot();

signals:
    void shutdownSignal();

protected:
    // The prologue every stage's run() calls first; it does not enter the
    // event loop.
    void run() override;

    const QString m_type;
    const QString m_ctxProducerKey;

private:
    ClockFunction m_clock;
    bool m_shutdownConnected = false;
};
} // namespace VexoStreamer
