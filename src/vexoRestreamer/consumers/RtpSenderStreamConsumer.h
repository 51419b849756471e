#pragma once
// Sends one camera pipeline's H.264 video to one client as RTP over UDP (one
// consumer per live view) and describes the session as SDP text; the
// parameter sets travel in band in front of every key frame. Created and set
// up by the device request handler (on its own thread, before the consumer's
// thread starts), then registered with the ConsumerManager, which owns it
// through a std::shared_ptr; afterwards its slots run in its own thread.
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/consumers/ConsumerBase.h"

#include <QMap>
#include <QVariant>
#include <mutex>
#include <utility>

namespace fpp
{
class OutputFormatContext;
class BitStreamFilterContext;
} // namespace fpp

namespace VexoStreamer
{
class RtpSenderStreamConsumer : public ConsumerBase
{
    Q_OBJECT
public:
    static constexpr std::int64_t PacketAgeLimitTicks = 50000000; // 5 s
    static constexpr int PacketSize = 512;
    // A view through punched peers sends from the ports those peers held,
    // which they give up as their punching ends: a bind that fails is tried
    // again until the ports are free, for this long at most.
    static constexpr int PeerPortsWaitMs = 15000;
    // The ports a client may name as its RTP and RTCP ports.
    static constexpr int MinRemotePort = 1024;
    static constexpr int MaxRemotePort = 65535;

    explicit RtpSenderStreamConsumer(std::string ctxProducerKey);
    ~RtpSenderStreamConsumer() override;

    void setNetParams(QMap<QString, QVariant> params);
    // The session description of the RTP output (empty before set-up).
    // The session text made when the output was set up (any thread).
    QString sdp();
    // The RTP locator of the current output (empty before set-up).
    QString locator() const;

    // A free even local port and the odd one after it, both probed.
    static std::pair<int, int> pickLocalPorts();

public slots:
    // Sets the RTP output up for the pipeline's output parameters. Called
    // directly it throws on failure; run queued in the consumer's thread (a
    // pipeline restart) a failure is logged and ends the consumer.
    void
    onReaderStartedSlot(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    void videoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet);

protected:
    void run() override;

private:
    void setUp(const SpParamsList& output_params);
    void openOutput(const QMap<QString, QVariant>& netParams, const std::shared_ptr<fpp::Parameters>& entry);

    std::recursive_mutex m_netParamsMutex;
    QMap<QString, QVariant> m_netParams;
    VexoCore::SharedPointerEx<fpp::OutputFormatContext> m_outputContext;
    VexoCore::SharedPointerEx<fpp::BitStreamFilterContext> m_bitStreamFilter;
    // Guards the locator and the session text of the current output.
    mutable std::mutex m_locatorMutex;
    QString m_locator;
    QString m_sdp;
};
} // namespace VexoStreamer
