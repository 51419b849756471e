#pragma once
// Common part of the analytics stages of a camera pipeline: a stage thread
// that is created switched off and detects only between startSignal and
// stopSignal. A stage whose model could not be loaded stays off for good: it
// logs the reason once and refuses every start with a log line, while the
// rest of the pipeline runs on. Lives in its own thread; owned by the
// pipeline (ContextProducer).
#include "vexoRestreamer/producers/ProducerBase.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <opencv2/core/mat.hpp>

namespace VexoStreamer
{
class AnalyticsProducerBase : public ProducerBase
{
    Q_OBJECT
public:
    // Images older than this are dropped.
    static constexpr std::int64_t ImageAgeLimitTicks = TicksPerSecond;
    // Folder of the model files, relative to the current directory.
    static QString modelFolder() { return QStringLiteral("../lib/3rdparty/detectors"); }

    AnalyticsProducerBase(const QString& ctxProducerKey, const QString& type);
    ~AnalyticsProducerBase() override;

    bool isDetecting() const { return m_detecting.load(); }
    bool isModelReady() const { return m_modelReady.load(); }
    QString disabledReason() const;

signals:
    void startSignal();
    void stopSignal();

protected:
    void run() override;

    // Marks the stage as unable to detect, logging the reason unless told
    // not to; enableModel undoes it once the model is there.
    void disable(const QString& reason, bool log = true);
    void enableModel();
    // True when detection runs and the image is fresh enough to look at.
    bool acceptImage(const VexoCore::TimedSharedPointer<const cv::Mat>& image) const;
    // A file the stage needs: true when it can be opened for reading.
    static bool modelFileReadable(const QString& path);

private:
    void onStartSlot();
    void onStopSlot();

    std::atomic<bool> m_detecting{false};
    std::atomic<bool> m_modelReady{true};
    mutable std::mutex m_reasonMutex;
    QString m_disabledReason;
};
} // namespace VexoStreamer
