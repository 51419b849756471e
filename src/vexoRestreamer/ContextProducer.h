#pragma once
// The whole processing pipeline of one camera source: creates one stage of
// each kind (reader, decoder, image conversion, analytics, event recording,
// two timelapse recorders, YouTube live; an encoder while a stream needs
// re-encoding), wires them, starts them as the reader comes up, relays the
// pipeline's output streams and gives request handlers access to the stages.
// Created by ContextProducerManager in its caller's thread and moved into the
// manager's thread, where its handlers run; owned by the manager through a
// std::shared_ptr. Each stage is owned here through a SharedPointerEx and is
// destroyed, its thread joined, when the pipeline is destroyed (YouTube
// first, reader last).
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QWeakPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fpp
{
class VideoParameters;
class AudioParameters;
} // namespace fpp

class QSemaphore;

namespace VexoStreamer
{
class ContextProducerManager;
class ReaderStreamProducer;
class DecoderStreamProducer;
class EncoderStreamProducer;
class CvMatStreamProducer;
class MotionDetectionProducer;
class EventProducer;
class TimelapseProducer;
class FaceDetectorProducer;
class FaceRecognizerProducer;
class LicplateDetectorProducer;
class LicplateRecognizerProducer;
class YouTubeStreamProducer;

class ContextProducer : public QObject
{
    Q_OBJECT
public:
    // Archive folders under the video base path.
    static constexpr const char* EventsFolder = "events";
    static constexpr const char* TimelapseFolder = "tmlps";
    static constexpr const char* FullTimelapseFolder = "tmlpsLong";
    // Images per second made for the analytics while one of them looks.
    static constexpr double AnalyticsImagesPerSecond = 4.0;
    // The object-detection network, relative to the current directory.
    static QString objectsDetectorPrototxtPath();
    static QString objectsDetectorCaffemodelPath();
    // The output stream of one input stream at a reader start: re-encoded,
    // H.264 yuv420p of at most 1280x720 with gop 12, or AAC FLTP 44100 Hz
    // stereo; passed through, a completed copy.
    static std::shared_ptr<fpp::VideoParameters>
    outputVideoParams(const std::shared_ptr<fpp::Parameters>& input, bool reencode);
    static std::shared_ptr<fpp::AudioParameters>
    outputAudioParams(const std::shared_ptr<fpp::Parameters>& input, bool reencode);

    ContextProducer(const VexoCore::SharedPointerEx<ContextProducerManager>& manager,
                    const QJsonObject& config);
    ~ContextProducer() override;

    std::string key() const { return _key; }
    void startReading(const QString& sourcePath, const std::uint8_t& streamType);

    SpParamsList outputParams() const;
    VexoCore::SharedPointerEx<ReaderStreamProducer> readerStreamProducer() const;
    VexoCore::SharedPointerEx<CvMatStreamProducer> cvMatStreamProducer() const;
    VexoCore::SharedPointerEx<MotionDetectionProducer> motionDetectionProducer() const;
    VexoCore::SharedPointerEx<EventProducer> eventProducer() const;
    // Asks the event recorder and both timelapse recorders to end what they
    // record now, for good (the server stops: no motion starts an event, no
    // timelapse opens a segment afterwards), each in its own thread; each request releases done once it
    // has run (its end reported). Returns the number of requests made. Any
    // thread but the stages' own.
    int finishRecordings(const std::shared_ptr<QSemaphore>& done);
    VexoCore::SharedPointerEx<TimelapseProducer> eventTimelapseProducer() const;
    VexoCore::SharedPointerEx<TimelapseProducer> fullTimelapseProducer() const;
    VexoCore::SharedPointerEx<ObjectsDetectorProducer> objectsDetectorProducer() const;
    VexoCore::SharedPointerEx<FaceDetectorProducer> faceDetectorProducer() const;
    VexoCore::SharedPointerEx<FaceRecognizerProducer> faceRecognizerProducer() const;
    VexoCore::SharedPointerEx<LicplateDetectorProducer> licplateDetectorProducer() const;
    VexoCore::SharedPointerEx<LicplateRecognizerProducer> licplateRecognizerProducer() const;
    VexoCore::SharedPointerEx<YouTubeStreamProducer> youTubeStreamProducer() const;

    // Hands every stage over, in the order of release (YouTube first, reader
    // last), after raising the reader's stop flag; the pipeline keeps empty
    // handles. The manager releases them away from its own thread, so the
    // joins of a stalled camera's stages hold up no other camera.
    std::vector<QSharedPointer<QObject>> takeStages();
    // Raises the reader's stop flag: a blocking open or read ends at once.
    void stopReading();

    // A change of the analytics the pipeline runs (a device's switch): the
    // run list the first reader start reads becomes runList, then apply
    // emits the stages' control signals, both under the lock the first
    // reader start holds while it reads the list and starts its stages. A
    // switch made before the camera first answers is thus the one that
    // holds once it does, never undone by the list the pipeline was made
    // with. Any thread but the manager's.
    void switchAnalytics(const QJsonArray& runList, const std::function<void()>& apply);

    // Whether the current reader start re-encodes a stream.
    bool hasEncoder() const;
    std::int64_t readerStartCount() const;

signals:
    void outputParamsReadySignal(
        VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    void videoFrameReady(VexoCore::TimedSharedPointer<const fpp::Frame> frame);
    void videoPacketReadySignal(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    void audioPacketReadySignal(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    void motionDetectedSignal();
    void shutdownSignal();
    void readerThreadInited();
    void youtubeStreamProducerThreadInited();

private:
    void construct();
    void shutdownSlot();
    void connectPipeline();
    void connectEventProducer();
    void connectEventTimelapseProducer();
    void connectFullTimelapseProducer();
    void connectAnalyticsProducers();
    void connectYouTubeStreamProducer();
    void connectReadyHandlers();
    InputParamsLookup inputParamsLookup() const;

    // Reader start (runs in the manager's thread).
    void onReaderStarted(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> input_params);
    void startStreams(const SpParamsList& input_params);
    void startAnalytics();
    void
    onEncoderOutputParamsReady(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> list);
    void connectVideoEncoding();
    void connectVideoPassThrough();
    void connectAudioEncoding();
    void connectAudioPassThrough();
    VexoCore::SharedPointerEx<EncoderStreamProducer> encoderForThisStart();
    void emitOutputParams(const SpParamsList& list);

    // Guards the handles that change after construction against the getters.
    mutable std::mutex _handles_mutex;
    // Held by the analytics start of the first reader start and by a switch
    // of the analytics (with the run list in _config).
    std::mutex _analytics_mutex;

    std::string _log_name = "main";
    QWeakPointer<ContextProducerManager> _context_producer_manager;
    SpParamsList _output_params;
    QJsonObject _config;
    std::string _key;
    VexoCore::SharedPointerEx<ReaderStreamProducer> _reader_stream_producer;
    VexoCore::SharedPointerEx<DecoderStreamProducer> _decoder_stream_producer;
    VexoCore::SharedPointerEx<EncoderStreamProducer> _encoder_stream_producer;
    VexoCore::SharedPointerEx<CvMatStreamProducer> _cv_mat_stream_producer;
    VexoCore::SharedPointerEx<MotionDetectionProducer> _motion_detection_producer;
    VexoCore::SharedPointerEx<EventProducer> _event_producer;
    VexoCore::SharedPointerEx<TimelapseProducer> _event_timelapse_producer;
    VexoCore::SharedPointerEx<TimelapseProducer> _full_timelapse_producer;
    VexoCore::SharedPointerEx<ObjectsDetectorProducer> _objects_detector_producer;
    VexoCore::SharedPointerEx<FaceDetectorProducer> _face_detector_producer;
    VexoCore::SharedPointerEx<FaceRecognizerProducer> _face_recognizer_producer;
    VexoCore::SharedPointerEx<LicplateDetectorProducer> _licplate_detector_producer;
    VexoCore::SharedPointerEx<LicplateRecognizerProducer> _licplate_recognizer_producer;
    VexoCore::SharedPointerEx<YouTubeStreamProducer> _youtube_stream_producer;
    std::int64_t _reader_start_count = 0;

    // The pass-through paths of the current reader start.
    QMetaObject::Connection _video_pass_through;
    QMetaObject::Connection _audio_pass_through;
};
} // namespace VexoStreamer
