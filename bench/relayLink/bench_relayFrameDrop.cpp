// What one frame of relayed requests without the key costs the relay link
// before it is dropped unparsed: the inflate with the link's bounds on the
// frame's shape, the inflate the link does (in one pass, into its kept
// buffer) beside plain zlib's of the same frame, the scan of its envelopes,
// and the full parse it is spared, for frames of 1,000 envelopes each holding
// a list of small values (as costly to read as the bound on values lets them
// be), of envelopes without the list, and of one envelope padded to 1 MiB
// with one repeated character (a frame of about 1 KB). Prints a table of
// microseconds per frame (the median of the rounds) and the frames a second
// one core reads.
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
#include <zlib.h>

namespace
{
using VexoServerMediaClientP2P::RelayEnvelopeScan;

QByteArray floodFrame(int perFrame, int idsPerRequest, int padding = 0)
{
    QJsonArray ids;
    for (int i = 0; i < idsPerRequest; ++i)
        ids.append(0);
    QJsonObject inner{{"FN", "device_trGetList"}};
    if (idsPerRequest > 0)
        inner.insert("ids", ids);
    if (padding > 0)
        inner.insert("padding", QString(padding, 'a'));
    QList<SpDto> envelopes;
    for (int i = 0; i < perFrame; ++i)
        envelopes.append(
            VexoCore::DTO::makeShared(VexoCore::DTO{{"FN", "tcpRelay_srRequest"},
                                                    {"senderSign", QString("nokey-%1").arg(i % 4)},
                                                    {"key", VexoCore::Utils::getPwdHash("Key99999")},
                                                    {"wrappedMessage", inner}}));
    return VexoCore::WireFrame::encode(VexoCore::WireFrame::arrayText(envelopes), true);
}

// zlib's inflate of a qCompress payload into out (of room for its text).
void zlibInflate(const QByteArray& payload, QByteArray& out)
{
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData() + 4));
    stream.avail_in = uInt(payload.size() - 4);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (inflateInit(&stream) != Z_OK)
        return;
    inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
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
    std::printf("%-34s %8s %8s %16s %10s %10s %8s %11s %12s\n", "frame", "wire B", "text KB",
                "inflate+bounds", "inflate", "zlib alone", "scan", "full parse", "frames/s");
    struct Row
    {
        const char* name;
        int perFrame;
        int ids;
        int padding;
    };
    const Row rows[] = {{"1,000 envelopes, 40 values each", 1000, 40, 0},
                        {"1,000 envelopes without a list", 1000, 0, 0},
                        {"one envelope padded to 1 MiB", 1, 40, 1024 * 1024 - 4096}};
    for (const Row& row : rows)
    {
        const QByteArray frame = floodFrame(row.perFrame, row.ids, row.padding);
        const QByteArray payload = frame.left(frame.size() - int(qstrlen("#ENDMSG")));
        QByteArray text;
        QString error;
        VexoCore::WireFrame::decodePayload(payload, true, maxText, text, error, bounds, nullptr);
        // Into a buffer kept from frame to frame, as the link's.
        QByteArray kept;
        const double inflate = medianMicros(
            rounds, [&]
            { VexoCore::WireFrame::decodePayload(payload, true, maxText, kept, error, bounds, nullptr); });
        const double inflateOnly = medianMicros(
            rounds,
            [&] { VexoCore::WireFrame::decodePayload(payload, true, maxText, kept, error, {}, nullptr); });
        QByteArray zlibOut(text.size() + 1, Qt::Uninitialized);
        const double zlibOnly = medianMicros(rounds, [&] { zlibInflate(payload, zlibOut); });
        std::vector<RelayEnvelopeScan::Envelope> envelopes;
        const double scan = medianMicros(rounds, [&] { RelayEnvelopeScan::scan(text, envelopes); });
        const double parse =
            medianMicros(std::max(1, rounds / 10), [&] { VexoCore::JsonText::parse(text, nullptr, bounds); });
        std::printf("%-34s %8d %8.0f %16.0f %10.0f %10.0f %8.0f %11.0f %12.0f\n", row.name, int(frame.size()),
                    text.size() / 1024.0, inflate, inflateOnly, zlibOnly, scan, parse,
                    1e6 / (inflateOnly + scan));
    }
    return 0;
}
