// What one frame of relayed requests without the key costs the relay link
// before it is dropped unparsed: the inflate with the link's bounds on the
// frame's shape, the scan of its envelopes, and the full parse it is spared,
// for frames of 1,000 envelopes each holding a list of small values (as
// costly to read as the bound on values lets them be) and of envelopes
// without the list. Prints a table of microseconds per frame (the median of
// the rounds) and the frames a second one core reads.
// Usage: bench_relayFrameDrop [rounds, default 200]
#include "vexoDMS/clientp2p/network/RelayEnvelopeScan.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/ServerLimits.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using VexoServerMediaClientP2P::RelayEnvelopeScan;

QByteArray floodFrame(int perFrame, int idsPerRequest)
{
    QJsonArray ids;
    for (int i = 0; i < idsPerRequest; ++i)
        ids.append(0);
    QJsonObject inner{{"FN", "device_trGetList"}};
    if (idsPerRequest > 0)
        inner.insert("ids", ids);
    QList<SpDto> envelopes;
    for (int i = 0; i < perFrame; ++i)
        envelopes.append(
            VexoCore::DTO::makeShared(VexoCore::DTO{{"FN", "tcpRelay_srRequest"},
                                                    {"senderSign", QString("nokey-%1").arg(i % 4)},
                                                    {"key", VexoCore::Utils::getPwdHash("Key99999")},
                                                    {"wrappedMessage", inner}}));
    return VexoCore::WireFrame::encode(VexoCore::WireFrame::arrayText(envelopes), true);
}

double medianMicros(int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    times.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i)
    {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    VexoCore::JsonShape::Bounds bounds;
    bounds.maxValues = VexoCore::ServerLimits::DefaultMaxValuesPerFrame;
    bounds.maxDepth = VexoCore::ServerLimits::DefaultMaxFrameDepth;
    const int maxText = VexoCore::WireFrame::ReceiveLimitAfterAuth;
    std::printf("%-34s %8s %16s %10s %8s %11s %12s\n", "frame (1,000 envelopes)", "text KB", "inflate+bounds",
                "inflate", "scan", "full parse", "frames/s");
    for (const int ids : {40, 0})
    {
        const QByteArray frame = floodFrame(1000, ids);
        const QByteArray payload = frame.left(frame.size() - int(qstrlen("#ENDMSG")));
        QByteArray text;
        QString error;
        VexoCore::WireFrame::decodePayload(payload, true, maxText, text, error, bounds, nullptr);
        const double inflate = medianMicros(rounds,
                                            [&]
                                            {
                                                QByteArray out;
                                                QString why;
                                                VexoCore::WireFrame::decodePayload(payload, true, maxText,
                                                                                   out, why, bounds, nullptr);
                                            });
        const double inflateOnly = medianMicros(rounds,
                                                [&]
                                                {
                                                    QByteArray out;
                                                    QString why;
                                                    VexoCore::WireFrame::decodePayload(payload, true, maxText,
                                                                                       out, why, {}, nullptr);
                                                });
        std::vector<RelayEnvelopeScan::Envelope> envelopes;
        const double scan = medianMicros(rounds, [&] { RelayEnvelopeScan::scan(text, envelopes); });
        const double parse =
            medianMicros(std::max(1, rounds / 10), [&] { VexoCore::JsonText::parse(text, nullptr, bounds); });
        std::printf("%-34s %8.0f %16.0f %10.0f %8.0f %11.0f %12.0f\n",
                    ids > 0 ? "with a list of 40 values each" : "without a list", text.size() / 1024.0,
                    inflate, inflateOnly, scan, parse, 1e6 / (inflateOnly + scan));
    }
    return 0;
}
