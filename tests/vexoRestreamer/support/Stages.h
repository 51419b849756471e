#pragma once
// Small pieces of pipeline wiring for the stage tests: starting a stage's
// thread or a pipeline manager, the reader-to-decoder paths, and a record of
// an event stage's reports, and the clock time of a payload's age. Lives in
// the test's thread.
#include "vexoCore/DTO.h"
#include "vexoCore/singleton/SharedPointerEx.h"
#include "vexoRestreamer/producers/ProducerBase.h"

#include <QJsonObject>
#include <QList>

class QObject;

namespace VexoStreamer
{
class ContextProducerManager;
class ReaderStreamProducer;
class DecoderStreamProducer;
class EventProducer;
} // namespace VexoStreamer

namespace PipelineTest
{
// Starts the stage's thread; false when it does not report initFinished.
bool startStage(VexoStreamer::ProducerBase& stage, int timeoutMs = 10000);

// A pipeline manager on the base path whose thread runs (null when it does
// not report initFinished).
VexoCore::SharedPointerEx<VexoStreamer::ContextProducerManager> startedManager(const QString& basePath,
                                                                               int timeoutMs = 10000);

// The clock time at which the payload is the given ticks old, for a stage's
// setClock.
template <class T>
VexoStreamer::ProducerBase::Clock::time_point agedBy(const VexoCore::TimedSharedPointer<T>& payload,
                                                     std::int64_t ticks)
{
    return payload.createdAt() + VexoStreamer::ProducerBase::Ticks(ticks);
}

// The decoder finds the reader's input parameters and gets its packets.
void connectReaderToDecoder(VexoStreamer::ReaderStreamProducer& reader,
                            VexoStreamer::DecoderStreamProducer& decoder);

struct EventLog
{
    QList<QJsonObject> started;
    QList<QJsonObject> finished;
    QList<QJsonObject> reports;
};

// Records the stage's reports; the context must go before the log.
void watchEvents(VexoStreamer::EventProducer& event, QObject* context, EventLog& log);
} // namespace PipelineTest
