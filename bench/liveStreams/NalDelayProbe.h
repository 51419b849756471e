#pragma once
// The glass-to-glass probe of the live-view benchmark: an RTSP proxy in front
// of the test camera that notes when each H.264 slice (NAL unit) of the
// camera's interleaved RTP arrives from the camera, and an RTP receiver
// that notes when the same slice, byte for byte, leaves a relay (the server's
// RTP sender or ffmpeg) as RTP on a local UDP port. The delay of a slice is
// the time between the two; stream copies keep slices intact whatever their
// packetisation. Thread: the proxy and the receiver live in the probe's own
// thread (so neither the bench's waits nor the relay under test delay the
// time stamps); the bench calls the public functions from its main thread.
// Owned by the bench.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QThread>
#include <functional>
#include <vector>

class QTcpServer;
class QUdpSocket;

namespace LiveBench
{
// Reassembles the NAL units of one RTP H.264 stream (single NAL, STAP-A,
// FU-A) and reports each complete slice (types 1 and 5) with a hash of its bytes.
class NalAssembler
{
public:
    using SliceFn = std::function<void(quint64 hash)>;
    void feed(const char* rtp, int size, const SliceFn& onSlice);

private:
    void complete(const char* nal, int size, const SliceFn& onSlice);
    QByteArray m_fragment;
    bool m_inFragment = false;
};

class NalDelayProbe : public QObject
{
    Q_OBJECT
public:
    NalDelayProbe(quint16 cameraPort, qint64 warmUpMs);
    ~NalDelayProbe() override;

    // The proxy's port on 127.0.0.1 (the camera's URL with this port goes
    // through the probe); 0 when it does not listen.
    quint16 proxyPort() const { return m_proxyPort; }
    // Starts receiving RTP on 127.0.0.1:port; slices arriving later than the
    // warm-up after this call count.
    bool startRound(quint16 port);
    // Ends the round: the delays (ms) of its slices, and how many of its
    // slices the camera never sent through the proxy.
    std::vector<double> endRound(int* unmatched);

private:
    struct Connection;
    void onNewConnection();
    void sniff(Connection& c, const QByteArray& data, qint64 nowNs);
    void onRtp();

    QThread m_thread;
    quint16 m_cameraPort;
    qint64 m_warmUpNs;
    quint16 m_proxyPort = 0;
    QTcpServer* m_server = nullptr;
    QUdpSocket* m_receiver = nullptr;
    NalAssembler m_out;
    qint64 m_roundStartNs = 0;
    std::vector<double> m_delays;
    int m_unmatched = 0;
    // Slice hash -> latest arrival from the camera (ns), pruned as it ages.
    // Slices of unchanged picture areas repeat byte for byte once per group
    // of pictures (1 s here), so an outgoing slice is matched with the
    // latest arrival of its bytes: right for any delay below that period.
    QHash<quint64, qint64> m_seen;
    qint64 m_lastPruneNs = 0;
};
} // namespace LiveBench
