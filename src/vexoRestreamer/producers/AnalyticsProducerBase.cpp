/*
 * Switches an analytics stage on and off, loads its model on demand and decides which images it
 * looks at. A start signal leads to ensureModel, and only a usable model sets the detecting flag
 * that admitImage checks. The flags are atomics readable from other threads; one mutex serialises
 * model loading and another guards the reason text. Where both are needed, the load mutex is taken
 * first.
 */
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QFile>
#include <exception>

namespace VexoStreamer
{
AnalyticsProducerBase::AnalyticsProducerBase(const QString& ctxProducerKey, const QString& type,
                                             ImageAgeRule ageRule)
    : ProducerBase(ctxProducerKey, type), m_ageRule(ageRule)
{
    // The object lives in its own thread: emissions from other threads are
    // queued there and wait until the thread runs.
    connect(this, &AnalyticsProducerBase::startSignal, this, &AnalyticsProducerBase::onStartSlot);
    connect(this, &AnalyticsProducerBase::stopSignal, this, &AnalyticsProducerBase::onStopSlot);
}

AnalyticsProducerBase::~AnalyticsProducerBase()
{
    // Waits for the event loop to end, since its slots use the members destroyed next.
    quitAndWait();
}

QString AnalyticsProducerBase::disabledReason() const
{
    std::lock_guard<std::mutex> lock(m_reasonMutex);
    return m_disabledReason;
}

void AnalyticsProducerBase::run()
{
    try
    {
        ProducerBase::run();
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
}

void AnalyticsProducerBase::disable(const QString& reason)
{
    {
        std::lock_guard<std::mutex> lock(m_reasonMutex);
        m_disabledReason = reason;
    }
    // The reason is stored before this flag drops, so a caller refused because of the flag can
    // already read why.
    m_modelReady = false;
    m_detecting = false;
}

void AnalyticsProducerBase::enableModel()
{
    // Waits for a read in progress, so that its failure cannot disable the stage after the model
    // was handed in.
    std::lock_guard<std::mutex> loadLock(m_loadMutex);
    {
        std::lock_guard<std::mutex> lock(m_reasonMutex);
        m_disabledReason.clear();
    }
    m_modelRead = true;
    m_modelReady = true;
}

bool AnalyticsProducerBase::ensureModel()
{
    std::lock_guard<std::mutex> lock(m_loadMutex);
    // A failed read is not repeated: the stage stays disabled until enableModel is called.
    if (!m_modelReady)
        return false;
    if (m_modelRead)
        return true;
    QString reason;
    try
    {
        // Runs with the load mutex held, and that mutex is not recursive: an override must not
        // call ensureModel or enableModel.
        reason = readModel();
    }
    catch (const std::exception& e)
    {
        reason = QString::fromLocal8Bit(e.what()).trimmed();
    }
    if (!reason.isEmpty())
    {
        disable(reason);
        return false;
    }
    m_modelRead = true;
    return true;
}

bool AnalyticsProducerBase::admitImage(const Image& image)
{
    if (!m_detecting || !image)
        return false;
    switch (m_ageRule)
    {
    case ImageAgeRule::Reject:
        requireAgeWithin(image, ImageAgeLimitTicks);
        break;
    case ImageAgeRule::Drop:
        if (payloadAgeTicks(image) > ImageAgeLimitTicks)
            return false;
        break;
    case ImageAgeRule::NoLimit:
        break;
    }
    // Images refused by a throw or a false answer never get here, so they are not counted.
    ++m_admitted;
    return true;
}

bool AnalyticsProducerBase::modelFileReadable(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

void AnalyticsProducerBase::onStartSlot()
{
    // The first start reads the model in the stage's thread, so images queued meanwhile wait and
    // may exceed the age limit.
    if (!ensureModel())
    {
        // Only a stage that is switched on needs its model.
        VexoCore::Log::error(logName(),
                             QString("%1 is disabled, start refused, ctxProducerKey: '%2': %3")
                                 .arg(metaObject()->className(), m_ctxProducerKey, disabledReason()));
        return;
    }
    m_detecting = true;
}

void AnalyticsProducerBase::onStopSlot()
{
    // The model stays loaded, so a later start does not read it again.
    m_detecting = false;
}
} // namespace VexoStreamer
