#pragma once
// Common part of the analytics stages of a camera pipeline: a stage thread
// that is created switched off and detects only between startSignal and
// stopSignal (connected here, in the constructor, so a start emitted before
// the thread runs waits in the queue). A stage whose model could not be
// loaded stays off for good: it keeps the reason and refuses every start
// with an error line that gives it (a stage never switched on logs nothing),
// while the rest of the pipeline runs on. Each stage admits
// its input images through admitImage, which applies the stage's age rule.
// Lives in its own thread; owned by the pipeline (ContextProducer).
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
    using Image = VexoCore::TimedSharedPointer<const cv::Mat>;
    // Images older than this (1 s) are not looked at, unless the stage has no
    // limit; an image exactly this old is.
    static constexpr std::int64_t ImageAgeLimitTicks = TicksPerSecond;
    // What a stage does with an image over the age limit.
    enum class ImageAgeRule
    {
        Reject,  // admitImage throws payloadTooOldText; the slot's handler logs it
        Drop,    // admitImage answers false without a log line
        NoLimit, // every image is admitted, whatever its age
    };
    // Folder of the model files, relative to the current directory.
    static QString modelFolder() { return QStringLiteral("../lib/3rdparty/detectors"); }

    AnalyticsProducerBase(const QString& ctxProducerKey, const QString& type, ImageAgeRule ageRule);
    ~AnalyticsProducerBase() override;

    bool isDetecting() const { return m_detecting.load(); }
    bool isModelReady() const { return m_modelReady.load(); }
    QString disabledReason() const;
    ImageAgeRule imageAgeRule() const { return m_ageRule; }
    // Images that passed admitImage so far (any thread).
    std::int64_t admittedImageCount() const { return m_admitted.load(); }

signals:
    void startSignal();
    void stopSignal();

public slots:
    // The handlers of startSignal and stopSignal, in the stage's thread. A
    // stage that resets its own state on a switch overrides them and calls
    // the base first.
    virtual void onStartSlot();
    virtual void onStopSlot();

protected:
    void run() override;

    // Marks the stage as unable to detect for the reason, which a refused
    // start logs; enableModel undoes it once the model is there (a model
    // handed in: nothing is left to read).
    void disable(const QString& reason);
    void enableModel();
    // Reads the stage's model: the reason it could not be read, empty when
    // it was (or the stage has none). Called by ensureModel only.
    virtual QString readModel() { return QString(); }
    // The stage's model, read once: false, and the stage disabled with the
    // reason, when it is missing or cannot be read. Any thread; a second
    // caller waits for the first one's read.
    bool ensureModel();
    // First step of every image input slot, inside the slot's try block.
    // False, and nothing logged, while the stage is off or for a null
    // pointer: the caller releases the image and returns. Then the stage's
    // age rule: an old image throws (Reject) or answers false (Drop). True:
    // the stage works on the image (an empty matrix is the stage's to judge).
    bool admitImage(const Image& image);
    // A file the stage needs: true when it can be opened for reading.
    static bool modelFileReadable(const QString& path);

private:
    const ImageAgeRule m_ageRule;
    std::atomic<bool> m_detecting{false};
    std::atomic<std::int64_t> m_admitted{0};
    std::atomic<bool> m_modelReady{true};
    std::mutex m_loadMutex;
    bool m_modelRead = false;
    mutable std::mutex m_reasonMutex;
    QString m_disabledReason;
};
} // namespace VexoStreamer
