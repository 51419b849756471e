/*
 * Starts stages and a manager and waits for their initFinished, links a reader to a decoder, and
 * collects an event stage's reports. Both start helpers follow one order: spy, start, then wait.
 * The connecting helpers only set up links, so data flows once the stages themselves run.
 */
#include "Stages.h"

#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/DecoderStreamProducer.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace PipelineTest
{
bool startStage(VexoStreamer::ProducerBase& stage, int timeoutMs)
{
    // Attached before start(), since the new thread may emit at once and an earlier signal would
    // be lost.
    QSignalSpy ready(&stage, &VexoStreamer::ProducerBase::initFinished);
    stage.start();
    // wait() looks for a further emission, so one already recorded has to be checked first or the
    // call would time out.
    return ready.count() > 0 || ready.wait(timeoutMs);
}

VexoCore::SharedPointerEx<VexoStreamer::ContextProducerManager> startedManager(const QString& basePath,
                                                                               int timeoutMs)
{
    VexoCore::SharedPointerEx<VexoStreamer::ContextProducerManager> manager(
        new VexoStreamer::ContextProducerManager(basePath));
    QSignalSpy ready(manager.data(), &VexoCore::VexoThreadBase::initFinished);
    manager->start(QThread::InheritPriority);
    if (ready.count() == 0 && !ready.wait(timeoutMs))
        return {};
    return manager;
}

void connectReaderToDecoder(VexoStreamer::ReaderStreamProducer& reader,
                            VexoStreamer::DecoderStreamProducer& decoder)
{
    using namespace VexoStreamer;
    ReaderStreamProducer* source = &reader;
    // Whatever name is asked for, the answer is this reader's parameters. The lambda keeps a bare
    // pointer, so the reader must outlive the decoder's lookups.
    decoder.setInputParamsLookup([source](const QString&) -> std::optional<SpParamsList>
                                 { return source->inputParams(); });
    QObject::connect(&reader, &ReaderStreamProducer::videoPacketReady, &decoder,
                     &DecoderStreamProducer::onVideoPacketReadySlot);
    QObject::connect(&reader, &ReaderStreamProducer::audioPacketReady, &decoder,
                     &DecoderStreamProducer::onAudioPacketReadySlot);
}

void watchEvents(VexoStreamer::EventProducer& event, QObject* context, EventLog& log)
{
    using VexoStreamer::EventProducer;
    // The context decides where the lambdas run: reports from another thread are queued to the
    // context's thread and arrive only while its event loop runs, which is why the log has no
    // lock.
    QObject::connect(&event, &EventProducer::eventStartedSignal, context,
                     [&log](SpDto dto) { log.started << *dto; });
    QObject::connect(&event, &EventProducer::eventFinishedSignal, context,
                     [&log](SpDto dto) { log.finished << *dto; });
    QObject::connect(&event, &EventProducer::mapOfDetectedObjectsSignal, context,
                     [&log](SpDto dto) { log.reports << *dto; });
}
} // namespace PipelineTest
