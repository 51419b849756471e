/*
 * Starts and ends a stage's thread: run() ties shutdownSignal to the virtual shutdownSlot() and
 * returns, and the destructor waits for the thread.
 */
#include "vexoRestreamer/producers/ProducerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QDateTime>

namespace VexoStreamer
{
ProducerBase::ProducerBase(const QString& ctxProducerKey, const QString& type)
    : m_type(type), m_ctxProducerKey(ctxProducerKey)
{
}

ProducerBase::~ProducerBase()
{
    // Derived members are already destroyed here, so a stage whose slots use them must also call
    // this in its own destructor.
    quitAndWait();
}

qint64 ProducerBase::nowMsecsSinceEpoch()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void ProducerBase::run()
{
    try
    {
        VexoThreadBase::run();
        // A second run() must not connect again, or one signal would call shutdownSlot() twice.
        if (!m_shutdownConnected)
        {
            connect(this, &ProducerBase::shutdownSignal, this, [this]() { shutdownSlot(); });
            m_shutdownConnected = true;
        }
    }
    VEXO_CATCH_ALL(logName())
}

void ProducerBase::shutdownSlot()
{
    VexoCore::Log::info(logName(), QString("%1. About to shutdown context producer. typeProducer: '%2', "
                                           "ctxProducerKey: '%3'")
                                       .arg(VEXO_LOCATION, m_type, m_ctxProducerKey));
}
} // namespace VexoStreamer
