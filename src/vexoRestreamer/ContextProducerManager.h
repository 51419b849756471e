#pragma once
// The one registry of the camera pipelines of the media server: creates a
// pipeline from a device configuration, registers it by key once its reader
// thread is ready and starts the reading, finds pipelines by key, shuts them
// down and erases them by key, passes a new video base path on, and relays
// the detection and recording reports of every pipeline (re-emitted at once in
// the reporting stage's thread, so the reports of pipelines that end while
// the manager stops still go out). A singleton
// (SpSingleton<ContextProducerManager>) with a thread of its own, in which
// every pipeline object lives; it must be owned by a QSharedPointer (the
// singleton's handle) so that its pipelines can refer back to it. While it
// has pipelines it gives the heap's free pages back at a fixed period (a
// HeapTrimmer it owns): what the pipelines' stage threads free stays
// resident otherwise.
#include "vexoCore/DTO.h"
#include "vexoCore/HeapTrimmer.h"
#include "vexoRestreamer/ManagerBase.h"

#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <string>
#include <unordered_map>

namespace VexoStreamer
{
class ContextProducer;

class ContextProducerManager : public ManagerBase, public QEnableSharedFromThis<ContextProducerManager>
{
    Q_OBJECT
public:
    ContextProducerManager();
    explicit ContextProducerManager(const QString& absBaseVideoPath);
    ~ContextProducerManager() override;

    // Any thread. The pipeline is registered only once its reader thread is
    // ready; until then producerByKey does not find it.
    std::shared_ptr<ContextProducer> createContextProducer(const QJsonObject& config);
    std::shared_ptr<ContextProducer> producerByKey(const std::string& key) const;
    bool contains(const QString& key) const;
    // The keys of the pipelines in the table (a copy).
    QStringList keys() const;
    QString absBaseVideoPath() const;
    void appendContextProducer(std::shared_ptr<ContextProducer> producer);
    // Pipelines created whose reader thread has not reported ready yet.
    int pendingCount() const;
    // Ends the running recordings of every pipeline (event recordings and
    // timelapse segments, their ends reported) before the pipelines go;
    // false when they did not all end within timeoutMs. Any thread but the
    // pipelines' own (the orderly stop calls it on the main thread).
    bool finishRecordings(int timeoutMs);

signals:
    void eventStartedSignal(SpDto dto);
    void eventFinishedSignal(SpDto dto);
    void timelapseStarted(SpDto dto);
    void timelapseFinished(SpDto dto);
    void eraseByProducerKeySignal(QString key);
    void shutdownByProducerKeySignal(QString key);
    void setAbsBaseVideoPathSignal(SpDto dto);
    void objectDetectedSignal(SpDto params);
    void faceDetectedSignal(SpDto params);
    void faceRecognizedSignal(SpDto params);
    void licplateDetectedSignal(SpDto params);
    void licplateRecognizedSignal(SpDto params);
    void mapOfDetectedObjectsSignal(SpDto params);

protected:
    void run() override;

private:
    void shutdownByProducerKeySlot(const QString& key);
    void eraseByProducerKeySlot(const QString& key);
    void setAbsBaseVideoPathSlot(SpDto dto);
    void onReaderThreadInited(const std::string& key, const QJsonObject& config);

    mutable std::recursive_mutex m_pathMutex;
    QString m_absBaseVideoPath;
    std::unordered_map<std::string, std::shared_ptr<ContextProducer>> m_producers;
    // Created, reader not ready yet: found by shutdown and erase only.
    std::unordered_map<std::string, std::shared_ptr<ContextProducer>> m_pending;
    // Releases the stages of erased pipelines (joining their threads) away
    // from the manager's thread, which relays every other camera's packets.
    QThreadPool m_reaper;
    // Made with the first pipeline, ended when the last is erased (under
    // m_mapMutex): a process without cameras never trims.
    std::unique_ptr<VexoCore::HeapTrimmer> m_heapTrimmer;
};
} // namespace VexoStreamer
