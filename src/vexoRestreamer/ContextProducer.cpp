/*
 * Builds, wires and runs the processing stages of one camera. The constructor creates and connects
 * the stages and starts the reader and YouTube threads; startReading then names the source.
 * Packets leave the reader, pass straight on or through an encoder, and reach the recorders
 * through this object's relay signals, while decoded frames feed the pictures, the detectors and
 * the timelapses. Each reader start rebuilds the streams, and the first one also starts the
 * analytics. Stage handles, configuration and output parameters are guarded by _handles_mutex, and
 * analytics switching by _analytics_mutex, which is taken first when both are needed.
 */
#include "vexoRestreamer/ContextProducer.h"

#include "fpp/AudioParameters.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/CvMatStreamProducer.h"
#include "vexoRestreamer/producers/DecoderStreamProducer.h"
#include "vexoRestreamer/producers/EncoderStreamProducer.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"
#include "vexoRestreamer/producers/LicplateDetectorProducer.h"
#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"
#include "vexoRestreamer/producers/TimelapseProducer.h"
#include "vexoRestreamer/producers/YouTubeStreamProducer.h"

#include <QJsonArray>
#include <QSemaphore>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <stdexcept>

// Makes one connection and throws when Qt does not make it; the text names
// both ends as class::member.
#define CTX_CONNECT(sender, signal, receiver, slot, type)                                                    \
    ensureConnected(QObject::connect(sender, signal, receiver, slot, type), #signal, #slot, __FILE__,        \
                    __LINE__)

namespace VexoStreamer
{
namespace
{
// Shortens the macro's source text for the error message: "&ContextProducer::shutdownSlot" loses
// its ampersand and becomes "ContextProducer::shutdownSlot". Namespace prefixes are cut wherever
// they stand.
QString memberName(const char* text)
{
    QString name = QString::fromLatin1(text).trimmed();
    const int overloadEnd = name.lastIndexOf(")(");
    if (name.startsWith("qOverload") && overloadEnd >= 0)
        name = name.mid(overloadEnd + 2).chopped(1);
    if (name.startsWith('&'))
        name.remove(0, 1);
    return name.remove("VexoStreamer::").remove("VexoCore::");
}

// A connection object converts to false when Qt refused to make it. The exception thrown here ends
// the wiring at that point: in construct() the reader is then not started, and in startStreams()
// no output parameters are announced. The callers log it.
void ensureConnected(const QMetaObject::Connection& connection, const char* signal, const char* slot,
                     const char* file, int line)
{
    if (!connection)
        throw std::runtime_error(QString("Failed to connect %1 to %2 in %3")
                                     .arg(memberName(signal), memberName(slot),
                                          QString("%1:%2").arg(QString::fromLatin1(file)).arg(line))
                                     .toStdString());
}

// Compares whole strings, case included; an empty list yields false for any entry.
bool runListHas(const QJsonArray& list, const char* entry)
{
    return list.contains(QJsonValue(QString::fromLatin1(entry)));
}

// Makes starting repeatable, since startStreams() runs again after every reconnect and finds the
// decoder already running. The handle must not be null.
template <class T> void startThread(const VexoCore::SharedPointerEx<T>& stage)
{
    if (!stage->isRunning())
        stage->start(QThread::InheritPriority);
}
} // namespace

QString ContextProducer::objectsDetectorPrototxtPath()
{
    return ObjectsDetectorProducer::prototxtPath();
}

QString ContextProducer::objectsDetectorCaffemodelPath()
{
    return ObjectsDetectorProducer::caffemodelPath();
}

// The key is a fresh UUID, so two pipelines for the same camera do not share one. Exceptions from
// construct() are logged and go no further: the object then exists with some handles possibly
// empty, which is why callers test what the getters return.
ContextProducer::ContextProducer(const VexoCore::SharedPointerEx<ContextProducerManager>& manager,
                                 const QJsonObject& config)
    : QObject(nullptr), _context_producer_manager(manager), _config(config),
      _key(QUuid::createUuid().toString().toStdString())
{
    try
    {
        construct();
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::exception(_log_name, VEXO_LOCATION, e);
    }
    catch (...)
    {
        VexoCore::Log::undefinedException(VEXO_LOCATION);
    }
}

ContextProducer::~ContextProducer() = default;

// Works in a fixed order: create the stages, hand them their lookups, make the connections, start
// threads. The connect helpers read raw pointers from the handles, so a stage has to exist before
// its helper runs.
void ContextProducer::construct()
{
    const QString key = QString::fromStdString(_key);
    // This strong reference lasts until construct() returns. The connect helpers below take their
    // own without testing it, and rely on the manager being kept alive here.
    const auto manager = _context_producer_manager.toStrongRef();
    if (manager.isNull())
        VEXO_THROW(QStringLiteral("the pipeline manager is gone"));
    const QString basePath = manager->absBaseVideoPath();

    _reader_stream_producer.reset(new ReaderStreamProducer(key));
    _decoder_stream_producer.reset(new DecoderStreamProducer(key));
    _cv_mat_stream_producer.reset(new CvMatStreamProducer(key));
    _motion_detection_producer.reset(new MotionDetectionProducer(key));
    _event_producer.reset(new EventProducer(key, basePath + "/" + EventsFolder));

    QMap<QString, QVariant> eventSettings{
        {"ctxProducerKey", key}, {"absPath2TmlpsDir", basePath + "/" + TimelapseFolder},
        {"bufferSize", 1200},    {"cutterFrontSize", 0},
        {"cutterBackSize", 15},  {"mode", "event"}};
    _event_timelapse_producer.reset(new TimelapseProducer(eventSettings));
    // Starts from a copy, so both recorders share the key, the buffer size and the front cutter
    // size; folder, back cutter size and mode are then replaced. A setting added above reaches
    // both recorders unless it is overridden here.
    QMap<QString, QVariant> fullSettings = eventSettings;
    fullSettings["absPath2TmlpsDir"] = basePath + "/" + FullTimelapseFolder;
    fullSettings["cutterBackSize"] = 0;
    fullSettings["mode"] = "full";
    _full_timelapse_producer.reset(new TimelapseProducer(fullSettings));

    _objects_detector_producer.reset(new ObjectsDetectorProducer(key));
    _face_detector_producer.reset(new FaceDetectorProducer(key));
    _face_recognizer_producer.reset(new FaceRecognizerProducer(key));
    _licplate_detector_producer.reset(new LicplateDetectorProducer(key));
    _licplate_recognizer_producer.reset(new LicplateRecognizerProducer(key));
    _youtube_stream_producer.reset(new YouTubeStreamProducer(key));

    // Images are made only while an analytics stage looks, at twice the
    // rate of its checks, so each check sees a picture at most a quarter of
    // a second old.
    {
        // Weak, because the picture stage keeps these functions: strong handles would hold the
        // detectors alive for as long as it lives. Once a detector is gone it counts as not
        // looking, and with both gone the demand is 0.0.
        const QWeakPointer<MotionDetectionProducer> motion = _motion_detection_producer;
        const QWeakPointer<ObjectsDetectorProducer> objects = _objects_detector_producer;
        _cv_mat_stream_producer->setImageDemand(
            [motion, objects]() -> double
            {
                const auto m = motion.toStrongRef();
                const auto o = objects.toStrongRef();
                const bool looking = (m && m->isDetecting()) || (o && o->isDetecting());
                return looking ? AnalyticsImagesPerSecond : 0.0;
            });
        // Pictures at the size each stage works at: the object stage cuts
        // regions out of the camera's own picture, the motion detector
        // compares pictures at a third of it.
        _cv_mat_stream_producer->setFullImagesWanted(
            [objects]()
            {
                const auto o = objects.toStrongRef();
                return o && o->isDetecting();
            });
        _cv_mat_stream_producer->setScaledImages(MotionDetectionProducer::ImageScale,
                                                 [motion]()
                                                 {
                                                     const auto m = motion.toStrongRef();
                                                     return m && m->isDetecting();
                                                 });
    }

    // The decoder and the timelapse recorders read the input parameters of
    // this pipeline's own reader.
    _decoder_stream_producer->setInputParamsLookup(inputParamsLookup());
    _event_timelapse_producer->setInputParamsLookup(inputParamsLookup());
    _full_timelapse_producer->setInputParamsLookup(inputParamsLookup());

    // Wired before the threads start, so that the initFinished signals of the reader and of the
    // YouTube stage find their receivers in place.
    connectPipeline();
    connectEventProducer();
    connectEventTimelapseProducer();
    connectFullTimelapseProducer();
    connectAnalyticsProducers();
    connectYouTubeStreamProducer();

    _youtube_stream_producer->start(QThread::InheritPriority);
    _reader_stream_producer->start(QThread::InheritPriority);

    // Can follow the thread's start because the reader gets its source from startReading(), which
    // callers reach after construction.
    connect(_reader_stream_producer.data(), &ReaderStreamProducer::readerStarted, this,
            &ContextProducer::onReaderStarted);
    connectReadyHandlers();
}

// The returned function ignores the key it is given, as it is bound to this pipeline's reader. It
// holds the reader weakly and answers nullopt once the reader is gone, so a recorder that outlives
// the reader can still call it.
InputParamsLookup ContextProducer::inputParamsLookup() const
{
    const QWeakPointer<ReaderStreamProducer> reader = _reader_stream_producer;
    return [reader](const QString&) -> std::optional<SpParamsList>
    {
        const auto strong = reader.toStrongRef();
        if (strong.isNull())
            return std::nullopt;
        return strong->inputParams();
    };
}

// Joins the reader to the decoder, the decoder to the picture stage, and that to the motion
// detector. Queued calls are handled by the receiver's event loop, so a slow decoder does not hold
// up the reading thread. Automatic connections run at once when the signal is emitted in the
// receiver's thread and are queued otherwise.
void ContextProducer::connectPipeline()
{
    auto* decoder = _decoder_stream_producer.data();
    auto* reader = _reader_stream_producer.data();
    auto* cvMat = _cv_mat_stream_producer.data();
    auto* motion = _motion_detection_producer.data();
    CTX_CONNECT(this, &ContextProducer::outputParamsReadySignal, decoder,
                &DecoderStreamProducer::onReaderStartedSlot, Qt::QueuedConnection);
    // On the first start the parameters can go out before startAnalytics() starts the picture
    // stage's thread. A queued call waits until the receiver's event loop runs, so it is not lost.
    CTX_CONNECT(this, &ContextProducer::outputParamsReadySignal, cvMat,
                &CvMatStreamProducer::onReaderStartedSlot, Qt::QueuedConnection);
    CTX_CONNECT(reader, &ReaderStreamProducer::videoPacketReady, decoder,
                &DecoderStreamProducer::onVideoPacketReadySlot, Qt::QueuedConnection);
    CTX_CONNECT(reader, &ReaderStreamProducer::audioPacketReady, decoder,
                &DecoderStreamProducer::onAudioPacketReadySlot, Qt::QueuedConnection);
    // Queued like the packets: Qt delivers calls posted to one receiver in order, so the end
    // reaches the decoder after the packets emitted before it.
    CTX_CONNECT(reader, &ReaderStreamProducer::inputEnded, decoder, &DecoderStreamProducer::onInputEndedSlot,
                Qt::QueuedConnection);
    CTX_CONNECT(reader, &ReaderStreamProducer::initFinished, this, &ContextProducer::readerThreadInited,
                Qt::QueuedConnection);
    // Passes the frames on as this object's own signal, so outside listeners need not know the
    // decoder.
    CTX_CONNECT(decoder, &DecoderStreamProducer::videoFrameReady, this, &ContextProducer::videoFrameReady,
                Qt::AutoConnection);
    CTX_CONNECT(decoder, &DecoderStreamProducer::videoFrameReady, cvMat,
                &CvMatStreamProducer::onVideoFrameReadySlot, Qt::AutoConnection);
    // The motion detector gets the reduced pictures; the object detector is joined to the full
    // ones in connectAnalyticsProducers().
    CTX_CONNECT(cvMat, &CvMatStreamProducer::scaledCvMatReadySignal, motion,
                &MotionDetectionProducer::onScaledCvMatReadySlot, Qt::AutoConnection);
    CTX_CONNECT(motion, &MotionDetectionProducer::motionDetectedSignal, this,
                &ContextProducer::motionDetectedSignal, Qt::AutoConnection);
    // Joined to itself so that shutdown can be asked for from any thread and still run in the
    // thread this object belongs to.
    CTX_CONNECT(this, &ContextProducer::shutdownSignal, this, &ContextProducer::shutdownSlot,
                Qt::AutoConnection);
}

// Feeds the event recorder from this object's relay signals, not from the reader or the encoder.
// The recorder's wiring can thus stay the same while startStreams() changes where the packets come
// from.
void ContextProducer::connectEventProducer()
{
    auto* events = _event_producer.data();
    const auto manager = _context_producer_manager.toStrongRef();
    CTX_CONNECT(this, &ContextProducer::outputParamsReadySignal, events, &EventProducer::onReaderStartedSlot,
                Qt::AutoConnection);
    CTX_CONNECT(this, &ContextProducer::videoPacketReadySignal, events, &EventProducer::videoPacketReadySlot,
                Qt::AutoConnection);
    CTX_CONNECT(this, &ContextProducer::audioPacketReadySignal, events, &EventProducer::audioPacketReadySlot,
                Qt::AutoConnection);
    CTX_CONNECT(this, &ContextProducer::motionDetectedSignal, events, &EventProducer::onMotionDetectedSlot,
                Qt::AutoConnection);
    // The direct connections to the manager repeat the signal in the emitting thread without
    // waiting for the manager's event loop; the manager's listeners choose their own connection
    // type.
    CTX_CONNECT(events, &EventProducer::eventStartedSignal, manager.data(),
                &ContextProducerManager::eventStartedSignal, Qt::DirectConnection);
    CTX_CONNECT(events, &EventProducer::eventFinishedSignal, manager.data(),
                &ContextProducerManager::eventFinishedSignal, Qt::DirectConnection);
    CTX_CONNECT(events, &EventProducer::mapOfDetectedObjectsSignal, manager.data(),
                &ContextProducerManager::mapOfDetectedObjectsSignal, Qt::DirectConnection);
}

// The event timelapse takes decoded frames, so it works the same whether or not packets are
// encoded again. The event recorder's start and finish signals tell it when an event runs.
void ContextProducer::connectEventTimelapseProducer()
{
    auto* timelapse = _event_timelapse_producer.data();
    auto* events = _event_producer.data();
    const auto manager = _context_producer_manager.toStrongRef();
    CTX_CONNECT(this, &ContextProducer::outputParamsReadySignal, timelapse,
                &TimelapseProducer::onReaderStartedSlot, Qt::AutoConnection);
    CTX_CONNECT(_decoder_stream_producer.data(), &DecoderStreamProducer::videoFrameReady, timelapse,
                &TimelapseProducer::onVideoFrameReadySlot, Qt::AutoConnection);
    CTX_CONNECT(events, &EventProducer::eventStartedSignal, timelapse, &TimelapseProducer::onEventStarted,
                Qt::AutoConnection);
    CTX_CONNECT(events, &EventProducer::eventFinishedSignal, timelapse, &TimelapseProducer::onEventFinished,
                Qt::AutoConnection);
    CTX_CONNECT(timelapse, &TimelapseProducer::timelapseStarted, manager.data(),
                &ContextProducerManager::timelapseStarted, Qt::DirectConnection);
    CTX_CONNECT(timelapse, &TimelapseProducer::timelapseFinished, manager.data(),
                &ContextProducerManager::timelapseFinished, Qt::DirectConnection);
}

// Like the event timelapse but without the event signals, so events have no say in what it
// records.
void ContextProducer::connectFullTimelapseProducer()
{
    auto* timelapse = _full_timelapse_producer.data();
    const auto manager = _context_producer_manager.toStrongRef();
    CTX_CONNECT(this, &ContextProducer::outputParamsReadySignal, timelapse,
                &TimelapseProducer::onReaderStartedSlot, Qt::AutoConnection);
    CTX_CONNECT(_decoder_stream_producer.data(), &DecoderStreamProducer::videoFrameReady, timelapse,
                &TimelapseProducer::onVideoFrameReadySlot, Qt::AutoConnection);
    CTX_CONNECT(timelapse, &TimelapseProducer::timelapseStarted, manager.data(),
                &ContextProducerManager::timelapseStarted, Qt::DirectConnection);
    CTX_CONNECT(timelapse, &TimelapseProducer::timelapseFinished, manager.data(),
                &ContextProducerManager::timelapseFinished, Qt::DirectConnection);
}

// Builds two chains behind the object detector: a person leads to face detection and then
// recognition, a car to plate detection and then reading. The wiring does not depend on the
// switches; startAnalytics() decides which stages get a start signal. Recognised faces, read
// plates and detected objects also go to the event recorder, while a face or plate merely detected
// is reported to the manager alone.
void ContextProducer::connectAnalyticsProducers()
{
    auto* objects = _objects_detector_producer.data();
    auto* faces = _face_detector_producer.data();
    auto* recognizer = _face_recognizer_producer.data();
    auto* plates = _licplate_detector_producer.data();
    auto* plateReader = _licplate_recognizer_producer.data();
    auto* events = _event_producer.data();
    const auto manager = _context_producer_manager.toStrongRef();
    using Image = VexoCore::TimedSharedPointer<const cv::Mat>;
    CTX_CONNECT(_cv_mat_stream_producer.data(), &CvMatStreamProducer::cvMatReadySignal, objects,
                &ObjectsDetectorProducer::onCvMatReady, Qt::AutoConnection);
    // The signal has two overloads, and qOverload picks one by its argument: the SpDto form
    // reports to the manager, the picture form further down feeds the recogniser.
    CTX_CONNECT(faces, qOverload<SpDto>(&FaceDetectorProducer::faceDetectedSignal), manager.data(),
                &ContextProducerManager::faceDetectedSignal, Qt::DirectConnection);
    CTX_CONNECT(objects, &ObjectsDetectorProducer::personDetectedSignal, faces,
                &FaceDetectorProducer::personDetectedSlot, Qt::AutoConnection);
    CTX_CONNECT(faces, qOverload<Image>(&FaceDetectorProducer::faceDetectedSignal), recognizer,
                &FaceRecognizerProducer::faceDetectedSlot, Qt::AutoConnection);
    CTX_CONNECT(plates, qOverload<SpDto>(&LicplateDetectorProducer::licplateDetectedSignal), manager.data(),
                &ContextProducerManager::licplateDetectedSignal, Qt::DirectConnection);
    CTX_CONNECT(objects, &ObjectsDetectorProducer::carDetectedSignal, plates,
                &LicplateDetectorProducer::carDetectedSlot, Qt::AutoConnection);
    CTX_CONNECT(plateReader, &LicplateRecognizerProducer::licplateRecognizedSignal, manager.data(),
                &ContextProducerManager::licplateRecognizedSignal, Qt::DirectConnection);
    CTX_CONNECT(plateReader, &LicplateRecognizerProducer::licplateRecognizedSignal, events,
                &EventProducer::onObjectDetectedSlot, Qt::AutoConnection);
    CTX_CONNECT(recognizer, &FaceRecognizerProducer::faceRecognizedSignal, manager.data(),
                &ContextProducerManager::faceRecognizedSignal, Qt::DirectConnection);
    CTX_CONNECT(recognizer, &FaceRecognizerProducer::faceRecognizedSignal, events,
                &EventProducer::onObjectDetectedSlot, Qt::AutoConnection);
    CTX_CONNECT(plates, qOverload<Image>(&LicplateDetectorProducer::licplateDetectedSignal), plateReader,
                &LicplateRecognizerProducer::licplateDetectedSlot, Qt::AutoConnection);
    CTX_CONNECT(objects, &ObjectsDetectorProducer::objectDetectedSignal, manager.data(),
                &ContextProducerManager::objectDetectedSignal, Qt::DirectConnection);
    CTX_CONNECT(objects, &ObjectsDetectorProducer::objectDetectedSignal, events,
                &EventProducer::onObjectDetectedSlot, Qt::AutoConnection);
}

// Takes the relayed video packets, which startStreams() makes H.264 by encoding any other codec;
// the audio relay is not joined here.
void ContextProducer::connectYouTubeStreamProducer()
{
    auto* youtube = _youtube_stream_producer.data();
    CTX_CONNECT(this, &ContextProducer::outputParamsReadySignal, youtube,
                &YouTubeStreamProducer::onReaderStartedSlot, Qt::AutoConnection);
    CTX_CONNECT(this, &ContextProducer::videoPacketReadySignal, youtube,
                &YouTubeStreamProducer::onVideoPacketReadySlot, Qt::AutoConnection);
    CTX_CONNECT(youtube, &YouTubeStreamProducer::initFinished, this,
                &ContextProducer::youtubeStreamProducerThreadInited, Qt::AutoConnection);
}

// Begins each timelapse when its recorder reports ready. The event recorder's thread is started
// from here and not in startAnalytics(), so it depends on the event timelapse having come up.
void ContextProducer::connectReadyHandlers()
{
    auto* eventTimelapse = _event_timelapse_producer.data();
    auto* fullTimelapse = _full_timelapse_producer.data();
    // Weak, so the stored handler does not keep the event recorder alive after its handle is
    // released. The timelapse pointers can be plain, because each timelapse is the sender of its
    // own connection, which ends with it.
    const QWeakPointer<EventProducer> events = _event_producer;
    // Run in the timelapse recorder's own thread: the sleep blocks it, not
    // the manager.
    connect(
        eventTimelapse, &TimelapseProducer::ready, eventTimelapse,
        [eventTimelapse, events]()
        {
            emit eventTimelapse->beginSignal(SpDto());
            // Leaves 400 ms between the begin signal and the start of the event thread, so that
            // the timelapse has its begin before the first event can be announced.
            QThread::msleep(400);
            if (const auto strong = events.toStrongRef())
                if (!strong->isRunning())
                    strong->start(QThread::InheritPriority);
        },
        Qt::DirectConnection);
    connect(
        fullTimelapse, &TimelapseProducer::ready, fullTimelapse,
        [fullTimelapse]() { emit fullTimelapse->beginSignal(SpDto()); }, Qt::DirectConnection);
}

// Must be called while the pipeline still has its reader, that is before takeStages(), since the
// handle is not tested.
void ContextProducer::startReading(const QString& sourcePath, const std::uint8_t& streamType)
{
    emit readerStreamProducer()->startReadSignal(sourcePath, streamType);
}

// Calls the reader directly, in the caller's thread, so the request need not wait for an event
// loop that may be busy opening the source. Does nothing once the reader has been handed out.
void ContextProducer::stopReading()
{
    if (const auto reader = readerStreamProducer(); !reader.isNull())
        reader->stop();
}

// Empties the pipeline and gives the caller shared ownership of its stages, so that they end where
// and when the caller decides. Empty handles are left out, and a second call returns an empty list
// unless a new encoder was made in between.
std::vector<QSharedPointer<QObject>> ContextProducer::takeStages()
{
    // Has to come before the lock: the getter used by stopReading() takes the same mutex, which is
    // not recursive, and would block forever.
    stopReading();
    std::vector<QSharedPointer<QObject>> stages;
    const auto take = [&stages](auto& handle)
    {
        // The copy goes into the list before the handle is reset, so the last reference is not
        // dropped here and no stage is destroyed under the lock.
        if (!handle.isNull())
            stages.push_back(handle);
        handle.reset();
    };
    std::lock_guard<std::mutex> lock(_handles_mutex);
    // Listed from the consumers back to the reader, so a caller that walks the list in order ends
    // each stage before the one that feeds it.
    take(_youtube_stream_producer);
    take(_licplate_recognizer_producer);
    take(_licplate_detector_producer);
    take(_face_recognizer_producer);
    take(_face_detector_producer);
    take(_objects_detector_producer);
    take(_full_timelapse_producer);
    take(_event_timelapse_producer);
    take(_event_producer);
    take(_motion_detection_producer);
    take(_cv_mat_stream_producer);
    take(_encoder_stream_producer);
    take(_decoder_stream_producer);
    take(_reader_stream_producer);
    return stages;
}

// Ends a camera in steps: stop reading, release the motion and picture stages, ask the recorders
// to close, and two seconds later ask the manager to drop this pipeline. The other handles stay in
// place until then.
void ContextProducer::shutdownSlot()
{
    // The camera is going away: a reader still opening it gives up now.
    stopReading();
    VexoCore::SharedPointerEx<MotionDetectionProducer> motion;
    VexoCore::SharedPointerEx<CvMatStreamProducer> cvMat;
    {
        std::lock_guard<std::mutex> lock(_handles_mutex);
        motion.swap(_motion_detection_producer);
        cvMat.swap(_cv_mat_stream_producer);
    }
    // Released outside the lock; the stages end here unless a caller still
    // holds them.
    motion.reset();
    cvMat.reset();
    if (!_event_producer.isNull())
        emit _event_producer->shutdownSignal();
    // The open timelapse segments end with their announcement, so their rows
    // are complete before the stages go.
    for (const auto& timelapse : {eventTimelapseProducer(), fullTimelapseProducer()})
        if (!timelapse.isNull())
            emit timelapse->shutdownSignal();
    // The timer's function gets a weak manager and a copy of the key and uses no member of this
    // object, so it can run after the pipeline has been destroyed.
    const QWeakPointer<ContextProducerManager> manager = _context_producer_manager;
    const QString key = QString::fromStdString(_key);
    // The delay gives the recorders time to act on the signals just sent. The timer needs an event
    // loop in the thread that runs this slot.
    QTimer::singleShot(2000,
                       [manager, key]()
                       {
                           if (const auto strong = manager.toStrongRef())
                               emit strong->eraseByProducerKeySignal(key);
                       });
}

// Asks the recording stages to finish and returns how many were asked; the caller acquires that
// many permits from the semaphore. With the event recorder and both timelapses running the result
// is 3, and with the event recorder's thread not started it is 2. A result of 0 means there is
// nothing to wait for.
int ContextProducer::finishRecordings(const std::shared_ptr<QSemaphore>& done)
{
    int requests = 0;
    auto inStage = [&requests, &done](QThread* stage, std::function<void()> call)
    {
        // A missing or stopped stage would not answer, and a stage calling from its own thread
        // would wait for itself, so none of these is counted.
        if (!stage || !stage->isRunning() || stage == QThread::currentThread())
            return;
        ++requests;
        // The semaphore is captured as a shared pointer, so it still exists if the caller stops
        // waiting early. Qt drops a queued call whose stage is destroyed first, and then its
        // release does not come.
        QMetaObject::invokeMethod(
            stage,
            [call, done]()
            {
                call();
                done->release();
            },
            Qt::QueuedConnection);
    };
    const auto events = eventProducer();
    if (!events.isNull())
        inStage(events.data(), [stage = events.data()]() { stage->endForStop(); });
    // A timelapse that has shut down opens no segment on the event's end,
    // whichever of the two its thread sees first.
    for (const auto& timelapse : {_event_timelapse_producer, _full_timelapse_producer})
        if (!timelapse.isNull())
            inStage(timelapse.data(), [stage = timelapse.data()]() { stage->shutdownSlot(); });
    return requests;
}

// ---- Reader start --------------------------------------------------------

void ContextProducer::onReaderStarted(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> input_params)
{
    // Two separate try blocks: a failure while setting up the streams is logged and does not keep
    // the analytics from starting.
    try
    {
        {
            // The inner scope frees the mutex before startStreams() and readerStartCount(), both
            // of which lock it again.
            std::lock_guard<std::mutex> lock(_handles_mutex);
            ++_reader_start_count;
        }
        startStreams(input_params);
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::exception(_log_name, VEXO_LOCATION, e,
                                 QString("ctxProducerKey: %1").arg(QString::fromStdString(_key)));
    }
    catch (...)
    {
        VexoCore::Log::undefinedException(VEXO_LOCATION);
    }
    try
    {
        // The count is 1 at the first start and 2 after the first reconnect, so the analytics are
        // started once and keep running while the streams are rebuilt.
        if (readerStartCount() == 1)
            startAnalytics();
    }
    VEXO_CATCH_ALL(_log_name)
}

// The input must be a video entry, as it is cast without a check; startStreams() tests the type
// first. Without encoding nothing is preset, and the description is completed from the input
// alone.
std::shared_ptr<fpp::VideoParameters>
ContextProducer::outputVideoParams(const std::shared_ptr<fpp::Parameters>& input, bool reencode)
{
    auto video = std::make_shared<fpp::VideoParameters>();
    if (reencode)
    {
        const auto& in = static_cast<const fpp::VideoParameters&>(*input);
        video->setEncoder(AV_CODEC_ID_H264);
        video->setPixelFormat(AV_PIX_FMT_YUV420P);
        video->setGopSize(12);
        // Limits each side separately and does not enlarge: 1920x1080 becomes 1280x720, 640x480
        // stays as it is, and 1280x960 becomes 1280x720.
        video->setWidth(std::min(in.width(), 1280));
        video->setHeight(std::min(in.height(), 720));
    }
    video->completeFrom(input);
    return video;
}

// When encoding, the format is fixed whatever the camera sends: stereo AAC at 44100 Hz and 131072
// bits per second. The planar float sample format is the one FFmpeg's own AAC encoder takes, and
// the channel count has to agree with the channel layout.
std::shared_ptr<fpp::AudioParameters>
ContextProducer::outputAudioParams(const std::shared_ptr<fpp::Parameters>& input, bool reencode)
{
    auto audio = std::make_shared<fpp::AudioParameters>();
    if (reencode)
    {
        audio->setEncoder(AV_CODEC_ID_AAC);
        audio->setSampleFormat(AV_SAMPLE_FMT_FLTP);
        audio->setSampleRate(44100);
        audio->setBitrate(131072);
        audio->setChannelLayout(AV_CH_LAYOUT_STEREO);
        audio->setChannels(2);
    }
    audio->completeFrom(input);
    return audio;
}

// Runs at every reader start. It drops the previous encoder and pass-through connections, then
// decides for each track whether to pass it on or encode it, and collects the output description.
// The parameters are announced at once when nothing is encoded, otherwise when the encoder reports
// its own.
void ContextProducer::startStreams(const SpParamsList& input_params)
{
    bool useEncoderHard = false;
    // Needed even when no track is encoded, because the pictures and the timelapses are made from
    // decoded frames.
    startThread(_decoder_stream_producer);

    SpParamsList output(new ParamsList());
    VexoCore::SharedPointerEx<EncoderStreamProducer> previousEncoder;
    {
        std::lock_guard<std::mutex> lock(_handles_mutex);
        useEncoderHard = _config.value("useEncoderHard").toBool(false);
        _output_params = output;
        // Swapped out under the lock and released after it, so a stage is not destroyed while the
        // mutex is held. When the encoder is destroyed, Qt removes its connections too.
        previousEncoder.swap(_encoder_stream_producer);
    }
    // Reader and pipeline both outlive a reconnect, so these connections would stay; left in place
    // next to a new encoder, they would send both original and encoded packets to the recorders.
    // Disconnecting a handle that was never connected does nothing.
    QObject::disconnect(_video_pass_through);
    QObject::disconnect(_audio_pass_through);
    previousEncoder.reset();

    bool videoEncoded = false;
    bool audioEncoded = false;
    for (const auto& entry : *input_params.data())
    {
        if (!entry)
            continue;
        if (entry->type() == fpp::MediaType::Video)
        {
            // H.264 video and AAC audio pass through unless useEncoderHard is set. H.264 with
            // G.711 audio, for example, passes the video on and encodes only the audio.
            videoEncoded = entry->codecId() != AV_CODEC_ID_H264 || useEncoderHard;
            if (videoEncoded)
                connectVideoEncoding();
            else
                connectVideoPassThrough();
            output->append(outputVideoParams(entry, videoEncoded));
        }
        else if (entry->type() == fpp::MediaType::Audio)
        {
            audioEncoded = entry->codecId() != AV_CODEC_ID_AAC || useEncoderHard;
            if (audioEncoded)
                connectAudioEncoding();
            else
                connectAudioPassThrough();
            output->append(outputAudioParams(entry, audioEncoded));
        }
    }

    if (!videoEncoded && !audioEncoded)
    {
        emitOutputParams(output);
        return;
    }
    // Returns the encoder already made by the connect calls in the loop, so video and audio share
    // one.
    const auto encoder = encoderForThisStart();
    startThread(encoder);
    // Connected before the init call, so the answer cannot be missed. Being direct, the handler
    // runs in the thread that emits the signal.
    connect(
        encoder.data(), &EncoderStreamProducer::outputParamsReadySignal, encoder.data(),
        [this](SpParamsList list) { onEncoderOutputParamsReady(list); }, Qt::DirectConnection);
    // The whole list is handed over in each case, including the description of a track that passes
    // through.
    if (videoEncoded && audioEncoded)
        encoder->initVideoAndAudioEncoders(output);
    else if (videoEncoded)
        encoder->initVideoEncoderOnly(output);
    else
        encoder->initAudioEncoderOnly(output);
}

// Stores the new switch list and applies it as one step with respect to startAnalytics(), so a
// start sees either the old state or the new one. The apply function runs with _analytics_mutex
// held: it may use the getters, but must not call switchAnalytics() or startAnalytics() itself. It
// may be empty, and then only the list is stored.
void ContextProducer::switchAnalytics(const QJsonArray& runList, const std::function<void()>& apply)
{
    std::lock_guard<std::mutex> lock(_analytics_mutex);
    {
        std::lock_guard<std::mutex> handles(_handles_mutex);
        _config.insert("producersForRun", runList);
    }
    if (apply)
        apply();
}

void ContextProducer::startAnalytics()
{
    // The stored switches at this moment: a switch made while the camera
    // was away changed the list (switchAnalytics), and one made meanwhile
    // waits until these stages have their start.
    std::lock_guard<std::mutex> analytics(_analytics_mutex);
    // Copied out so that _handles_mutex is free again before the getters below lock it. A missing
    // value, or one that is not an array, counts as an empty list and leaves all switches off.
    QJsonValue value;
    {
        std::lock_guard<std::mutex> handles(_handles_mutex);
        value = _config.value("producersForRun");
    }
    const QJsonArray runList = value.isArray() ? value.toArray() : QJsonArray();
    const bool motion = runListHas(runList, "isDetectMotion");
    // A switch counts only if the stage that feeds it is on as well. A list with "isDetectMotion"
    // and "isDetectFace" but without "isDetectObjects" gives motion only, as no person would ever
    // reach the face detector.
    const bool objects = motion && runListHas(runList, "isDetectObjects");
    const bool faces = objects && runListHas(runList, "isDetectFace");
    const bool recognizeFaces = faces && runListHas(runList, "isRecognizeFace");
    const bool plates = objects && runListHas(runList, "isDetectCarNumber");
    const bool recognizePlates = plates && runListHas(runList, "isRecognizeCarNumber");

    // All threads are started whatever the switches say; a switched-off stage just gets no start
    // signal. It can then be turned on later without starting a thread.
    startThread(cvMatStreamProducer());
    const auto motionStage = motionDetectionProducer();
    startThread(motionStage);
    if (motion)
        emit motionStage->startSignal();
    // Without motion detection the event timelapse records nothing, from
    // its thread's first moment on.
    if (!_event_timelapse_producer->isRunning())
        _event_timelapse_producer->setEnabledAtStart(motion);
    startThread(_event_timelapse_producer);
    // Gives the new thread a moment to come up before the signal that repeats the switch. It
    // blocks the thread that handles the reader's start for 50 ms, once per pipeline.
    QThread::msleep(50);
    emit _event_timelapse_producer->enabledChanged(motion);
    startThread(_full_timelapse_producer);

    startThread(_objects_detector_producer);
    if (objects)
        emit _objects_detector_producer->startSignal();
    // Each analytics stage connects its start signal in its constructor, so
    // a start emitted right after its thread starts is queued, not lost.
    startThread(_face_detector_producer);
    if (faces)
        emit _face_detector_producer->startSignal();
    startThread(_face_recognizer_producer);
    if (recognizeFaces)
        emit _face_recognizer_producer->startSignal();
    startThread(_licplate_detector_producer);
    if (plates)
        emit _licplate_detector_producer->startSignal();
    startThread(_licplate_recognizer_producer);
    if (recognizePlates)
        emit _licplate_recognizer_producer->startSignal();
}

// Makes the encoder on the first request after startStreams() cleared the handle, and returns the
// same one to later requests of that start. When no track needs encoding it is not called, and
// hasEncoder() stays false.
VexoCore::SharedPointerEx<EncoderStreamProducer> ContextProducer::encoderForThisStart()
{
    std::lock_guard<std::mutex> lock(_handles_mutex);
    if (_encoder_stream_producer.isNull())
        _encoder_stream_producer.reset(new EncoderStreamProducer(QString::fromStdString(_key)));
    return _encoder_stream_producer;
}

// Puts the encoder between the decoder and the video relay signal. The connections need no stored
// handles, since they end with the encoder.
void ContextProducer::connectVideoEncoding()
{
    const auto encoder = encoderForThisStart();
    CTX_CONNECT(_decoder_stream_producer.data(), &DecoderStreamProducer::videoFrameReady, encoder.data(),
                &EncoderStreamProducer::onVideoFrameReadySlot, Qt::AutoConnection);
    CTX_CONNECT(encoder.data(), &EncoderStreamProducer::videoPacketReady, this,
                &ContextProducer::videoPacketReadySignal, Qt::QueuedConnection);
}

// Joins the reader's packets to the same relay signal that the encoder would feed, so the
// recorders see no difference. The old connection goes first, so repeated calls leave one and
// packets are not doubled.
void ContextProducer::connectVideoPassThrough()
{
    QObject::disconnect(_video_pass_through);
    _video_pass_through = connect(_reader_stream_producer.data(), &ReaderStreamProducer::videoPacketReady,
                                  this, &ContextProducer::videoPacketReadySignal, Qt::QueuedConnection);
    // Checked by hand because the macro does not give back the connection, which is needed here
    // for disconnecting later.
    ensureConnected(_video_pass_through, "ReaderStreamProducer::videoPacketReady",
                    "ContextProducer::videoPacketReadySignal", __FILE__, __LINE__);
}

void ContextProducer::connectAudioEncoding()
{
    const auto encoder = encoderForThisStart();
    CTX_CONNECT(_decoder_stream_producer.data(), &DecoderStreamProducer::audioFrameReady, encoder.data(),
                &EncoderStreamProducer::onAudioFrameReadySlot, Qt::AutoConnection);
    // Audio also passes on its end, so the encoder learns that no further frames will come.
    CTX_CONNECT(_decoder_stream_producer.data(), &DecoderStreamProducer::audioEnded, encoder.data(),
                &EncoderStreamProducer::onAudioEndedSlot, Qt::AutoConnection);
    CTX_CONNECT(encoder.data(), &EncoderStreamProducer::audioPacketReady, this,
                &ContextProducer::audioPacketReadySignal, Qt::QueuedConnection);
}

// The audio counterpart of connectVideoPassThrough(), with its own handle, so that one track can
// pass through while the other is encoded.
void ContextProducer::connectAudioPassThrough()
{
    QObject::disconnect(_audio_pass_through);
    _audio_pass_through = connect(_reader_stream_producer.data(), &ReaderStreamProducer::audioPacketReady,
                                  this, &ContextProducer::audioPacketReadySignal, Qt::QueuedConnection);
    ensureConnected(_audio_pass_through, "ReaderStreamProducer::audioPacketReady",
                    "ContextProducer::audioPacketReadySignal", __FILE__, __LINE__);
}

// Copies each description into a new object before publishing, so the list given to the other
// stages shares no parameter objects with the encoder. Empty entries and media other than video
// and audio are left out; the type test is what makes the casts valid.
void ContextProducer::onEncoderOutputParamsReady(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> list)
{
    SpParamsList output(new ParamsList());
    for (const auto& entry : *list.data())
    {
        if (!entry)
            continue;
        if (entry->type() == fpp::MediaType::Video)
        {
            auto copy = std::make_shared<fpp::VideoParameters>();
            *copy = static_cast<const fpp::VideoParameters&>(*entry);
            output->append(copy);
        }
        else if (entry->type() == fpp::MediaType::Audio)
        {
            auto copy = std::make_shared<fpp::AudioParameters>();
            *copy = static_cast<const fpp::AudioParameters&>(*entry);
            output->append(copy);
        }
    }
    emitOutputParams(output);
}

// Stores the list before announcing it, so a slot that asks outputParams() gets the list it was
// told about. The signal goes out after the lock is released, because a directly connected slot
// may call a getter that takes the same mutex.
void ContextProducer::emitOutputParams(const SpParamsList& list)
{
    {
        std::lock_guard<std::mutex> lock(_handles_mutex);
        _output_params = list;
    }
    emit outputParamsReadySignal(list);
}

// ---- Getters -------------------------------------------------------------

SpParamsList ContextProducer::outputParams() const
{
    std::lock_guard<std::mutex> lock(_handles_mutex);
    // Copies the pointer, not the list: callers share the list with the pipeline and should treat
    // it as read-only.
    return _output_params;
}

// Tells whether the current start encodes at least one track.
bool ContextProducer::hasEncoder() const
{
    std::lock_guard<std::mutex> lock(_handles_mutex);
    return !_encoder_stream_producer.isNull();
}

// Counts successful openings of the source, reconnects included, even if setting up the streams
// failed afterwards.
std::int64_t ContextProducer::readerStartCount() const
{
    std::lock_guard<std::mutex> lock(_handles_mutex);
    return _reader_start_count;
}

// Defines a getter that copies the handle under the lock. The copy keeps the stage alive while the
// caller uses it, even if shutdownSlot() or takeStages() empties the field meanwhile; after that
// the getter returns null. Code that already holds _handles_mutex must read the field itself.
#define CTX_GETTER(Type, name, field)                                                                        \
    VexoCore::SharedPointerEx<Type> ContextProducer::name() const                                            \
    {                                                                                                        \
        std::lock_guard<std::mutex> lock(_handles_mutex);                                                    \
        return field;                                                                                        \
    }

CTX_GETTER(ReaderStreamProducer, readerStreamProducer, _reader_stream_producer)
CTX_GETTER(CvMatStreamProducer, cvMatStreamProducer, _cv_mat_stream_producer)
CTX_GETTER(MotionDetectionProducer, motionDetectionProducer, _motion_detection_producer)
CTX_GETTER(EventProducer, eventProducer, _event_producer)
CTX_GETTER(TimelapseProducer, eventTimelapseProducer, _event_timelapse_producer)
CTX_GETTER(TimelapseProducer, fullTimelapseProducer, _full_timelapse_producer)
CTX_GETTER(ObjectsDetectorProducer, objectsDetectorProducer, _objects_detector_producer)
CTX_GETTER(FaceDetectorProducer, faceDetectorProducer, _face_detector_producer)
CTX_GETTER(FaceRecognizerProducer, faceRecognizerProducer, _face_recognizer_producer)
CTX_GETTER(LicplateDetectorProducer, licplateDetectorProducer, _licplate_detector_producer)
CTX_GETTER(LicplateRecognizerProducer, licplateRecognizerProducer, _licplate_recognizer_producer)
CTX_GETTER(YouTubeStreamProducer, youTubeStreamProducer, _youtube_stream_producer)
} // namespace VexoStreamer
