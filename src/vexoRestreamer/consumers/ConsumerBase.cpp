/*
 * Gives a consumer thread its identity, its guarded start and its way to end after a fault. Slot
 * failures go to endAfterError, which logs them and then quits the event loop.
 */
#include "vexoRestreamer/consumers/ConsumerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoRestreamer/PipelineTypes.h"

#include <QUuid>
#include <stdexcept>

namespace VexoStreamer
{
ConsumerBase::ConsumerBase(std::string ctxProducerKey)
    : m_ctxProducerKey(std::move(ctxProducerKey)), m_key(QUuid::createUuid().toString().toStdString())
{
}

ConsumerBase::~ConsumerBase()
{
    // The thread must have ended before the members that its slots use are destroyed.
    quitAndWait();
}

void ConsumerBase::run()
{
    try
    {
        VexoThreadBase::run();
    }
    VEXO_CATCH_ALL(logName())
}

void ConsumerBase::endAfterError(const QString& where, const std::exception* error)
{
    // A null error stands for something thrown that is not a std::exception, so there is no text
    // to log.
    if (error)
        VexoCore::Log::exception(logName(), where, *error);
    else
        VexoCore::Log::undefinedException(where);
    quit();
}

void ConsumerBase::onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame)
{
    try
    {
        // A frame exactly 20 s old still passes. The throw below is caught in this same slot and
        // ends the consumer.
        const std::int64_t age = payloadAgeTicks(frame);
        if (age > FrameAgeLimitTicks)
            throw std::runtime_error(payloadTooOldText(age, FrameAgeLimitTicks).toStdString());
    }
    catch (const std::exception& e)
    {
        endAfterError(VEXO_LOCATION, &e);
    }
    catch (...)
    {
        endAfterError(VEXO_LOCATION, nullptr);
    }
}
} // namespace VexoStreamer
