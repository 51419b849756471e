/*
 * Checks the newest camera image for motion at a fixed interval, independent of the frame rate.
 * The image slots only replace the held image, and the timer's slot hands it to the detector, so
 * frames between two ticks are skipped. Settings live in m_info, and a change to them, like a
 * start, builds a new detector. Slots and timer share the held image without a lock, so they must
 * run in the same thread.
 */
#include "vexoRestreamer/producers/MotionDetectionProducer.h"

#include "analytics/VexoVideoMotionDetect.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QTimer>
#include <algorithm>

namespace VexoStreamer
{
MotionDetectionProducer::MotionDetectionProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("motionDetector"), ImageAgeRule::Reject),
      m_info(std::make_shared<AVMVDetectInfo>())
{
    m_info->fx = ImageScale;
    m_info->fy = ImageScale;
    m_info->blurKernelSize = 19;
    m_info->cropTopPercent = 10.0f;
    m_info->cropBottomPercent = 10.0f;
    // A threshold of 1 percent corresponds to a sensitivity of 99 in onSetSensivity.
    m_info->motionAreaPercent = 1;
    renewDetector();
    connect(this, &MotionDetectionProducer::setSensivity, this, &MotionDetectionProducer::onSetSensivity);
}

MotionDetectionProducer::~MotionDetectionProducer()
{
    // The thread must have ended before the timer and detector it uses are deleted.
    quitAndWait();
    m_newestImage = Image();
    delete m_detectionTimer;
    m_detector.reset();
    m_info.reset();
}

void MotionDetectionProducer::run()
{
    try
    {
        ProducerBase::run();
        delete m_detectionTimer;
        // Made inside run() so that the timer belongs to this thread and its ticks are handled by
        // the exec() below; ticks start arriving once that loop runs.
        m_detectionTimer = new QTimer();
        m_detectionTimer->moveToThread(this);
        connect(m_detectionTimer, &QTimer::timeout, this, &MotionDetectionProducer::onDetectionTimeout);
        m_detectionTimer->setInterval(m_detectionIntervalMs);
        m_detectionTimer->start();
        emit initFinished();
        exec();
        // The timer belongs to this thread: stop it here.
        m_detectionTimer->stop();
    }
    VEXO_CATCH_ALL(logName())
}

void MotionDetectionProducer::onCvMatReadySlot(VexoCore::TimedSharedPointer<const cv::Mat> cvMat)
{
    hold(cvMat, false);
}

void MotionDetectionProducer::onScaledCvMatReadySlot(VexoCore::TimedSharedPointer<const cv::Mat> cvMat)
{
    hold(cvMat, true);
}

void MotionDetectionProducer::hold(const Image& image, bool scaled)
{
    try
    {
        // An image that is not admitted leaves the held one in place.
        if (admitImage(image))
        {
            // Image and flag change together, as the flag decides which add function the next tick
            // calls.
            m_newestImage = image;
            m_newestScaled = scaled;
        }
    }
    VEXO_CATCH_ALL(logName())
}

void MotionDetectionProducer::onDetectionTimeout()
{
    try
    {
        // Nothing is held before the first admitted image or just after a start or stop. A held
        // image is not cleared by a check, so without a newer one it is checked again.
        if (!m_newestImage)
            return;
        // The result of addFrame does not matter: a failed frame ends as a
        // detection without motion.
        if (m_newestScaled)
            VexoVideoMotionDetect::addScaledFrame(m_detector.get(), *m_newestImage);
        else
            VexoVideoMotionDetect::addFrame(m_detector.get(), *m_newestImage);
        if (VexoVideoMotionDetect::detect(m_detector.get()))
            emit motionDetectedSignal();
    }
    VEXO_CATCH_ALL(logName())
}

void MotionDetectionProducer::onSetSensivity(int sensitivity)
{
    // The scale is reversed: sensitivity 80 gives a threshold of 20 percent, and 150 is clamped to
    // 100 and gives 0.
    m_info->motionAreaPercent = 100 - std::clamp(sensitivity, 0, 100);
    renewDetector();
}

void MotionDetectionProducer::onStartSlot()
{
    // The base goes first, because isDetecting() below has to reflect the outcome of this start.
    AnalyticsProducerBase::onStartSlot();
    m_newestImage = Image();
    if (isDetecting())
        renewDetector();
}

void MotionDetectionProducer::onStopSlot()
{
    AnalyticsProducerBase::onStopSlot();
    // Lets go of the picture, so that ticks after the stop do not check an old image.
    m_newestImage = Image();
}

// A fresh detector in mode 1 (the fast pipeline alone decides); its first
// detection only primes it.
void MotionDetectionProducer::renewDetector()
{
    // The new detector is created before the old one is released. The deleter is passed along
    // because the detector has to be freed by its own destroy function.
    m_detector.reset(VexoVideoMotionDetect::create(*m_info), &VexoVideoMotionDetect::destroy);
    VexoVideoMotionDetect::setMode(m_detector.get(), 1);
}
} // namespace VexoStreamer
