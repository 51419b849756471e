#pragma once
// First stage of a camera pipeline: opens the camera (RTSP, USB, file or
// screen), announces its stream parameters with readerStarted and emits
// every video and audio packet it reads; starts over by itself after the end
// of the stream or an error. Lives in its own thread (its event loop is busy
// while it reads); owned by the pipeline, whose destruction stops it.
#include "fpp/Options.h"
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/CameraLinkLog.h"
#include "vexoRestreamer/producers/CameraTimeline.h"
#include "vexoRestreamer/producers/FilePacer.h"
#include "vexoRestreamer/producers/ProducerBase.h"
#include "vexoRestreamer/producers/SourceFailureState.h"

#include <QRect>
#include <QVector>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace fpp
{
class InputFormatContext;
class Packet;
} // namespace fpp

namespace VexoStreamer
{
class ReaderStreamProducer : public ProducerBase
{
    Q_OBJECT
public:
    // Device type codes of the pipeline's configuration.
    enum SourceKind : std::uint8_t
    {
        RtspCamera = 2,
        UsbCamera = 3,
        VideoFile = 4,
        Screen = 5
    };

    explicit ReaderStreamProducer(const QString& ctxProducerKey);
    ~ReaderStreamProducer() override;

    // The protocols an input of the kind may open: an RTSP camera its
    // control and media transports, every other kind local files (and the
    // capture devices, which open their device nodes themselves). A source
    // text can so never reach a file, a web server or a nested protocol
    // through a kind that does not use it.
    static std::string protocolWhitelist(std::uint8_t streamType);
    // The input context for an input text of the kind, with the kind's
    // protocol list; null when the text does not fit the kind (an RTSP
    // camera is an rtsp:// or rtsps:// URL).
    static std::shared_ptr<fpp::InputFormatContext> makeInput(std::uint8_t streamType,
                                                              const std::string& input);

    // A copy of the parameter list of the open input (any thread).
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> inputParams() const;

    // Why the source cannot be opened now and since when; empty while it is
    // open or before the first attempt failed (any thread).
    SourceFailureState::Failure sourceFailure() const { return m_sourceFailure.current(); }

    // The screens, left to right as the system numbers them. Tests replace it.
    using ScreenList = std::function<QVector<QRect>()>;
    static void setScreenList(ScreenList screens);

    // Ends reading (any thread): a blocking open or read gives up at once,
    // pauses end, and no restart follows. The pipeline raises it when its
    // shutdown begins; the destructor raises it too.
    void stop() { m_stop = true; }
    bool stopped() const { return m_stop; }

    // Pauses of the open and restart loops (ms); tests shorten them.
    void setPauses(int retryPauseMs, int endOfStreamPauseMs);

signals:
    void startReadSignal(QString sourcePath, uint8_t streamType);
    void readerStarted(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> input_params);
    void videoPacketReady(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    void audioPacketReady(VexoCore::TimedSharedPointer<const fpp::Packet> packet);
    // The source delivered packets and then ended (end of file, a lost
    // camera): the stages after it give out what they still hold.
    void inputEnded();

public slots:
    void startReadSlot(QString sourcePath, uint8_t streamType);

protected:
    void run() override;

private:
    // Opens the source; false when the stop flag ended the attempts.
    bool openSource();
    void readPackets();
    // Emits a packet read (and stamped).
    void deliver(fpp::Packet& packet);
    // A read that returns sooner than this after it was asked for took a
    // packet that was waiting: part of a burst.
    static constexpr std::chrono::milliseconds BurstReadGap{10};
    static constexpr std::size_t BurstLimit = 2000;
    // Logs, once a connection, the first picture the camera's clock put
    // not after the one before it.
    void tellStepBack();
    bool paramsUsable() const;
    fpp::Options optionsFor(int attempt, QString* input) const;
    // Sleeps up to ms, in short steps, while the stop flag is down.
    void pause(int ms) const;
    void restart();
    void restartAfterFailure();

    QString m_sourcePath;
    std::uint8_t m_streamType = 0;
    std::shared_ptr<fpp::InputFormatContext> m_inputContext;
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> m_inputParams;
    mutable std::mutex m_paramsMutex;
    std::atomic<bool> m_stop{false};
    std::int64_t m_packetsThisStart = 0;
    bool m_stepBackTold = false;
    int m_failedStarts = 0;
    int m_retryPauseMs = 1000;
    int m_endOfStreamPauseMs = 5000;
    FilePacer m_pacer;
    CameraTimeline m_timeline;
    CameraLinkLog m_linkLog;
    SourceFailureState m_sourceFailure;
};
} // namespace VexoStreamer
