// Fuzz target of the connection frame reader. The input is split into reads
// of varying size (sizes taken from the input itself), appended to a
// FrameReader and cut, decoded and parsed exactly as a connection does, with
// its limit handling: a buffer above the limit is dropped like a peer.
#include "vexoCore/serverNetwork/FrameReader.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QJsonObject>
#include <cstdint>
#include <cstdlib>

using VexoCore::FrameReader;
using VexoCore::WireFrame;

namespace
{
constexpr int Limit = 256 * 1024;
constexpr int MaxRead = 4096;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FrameReader reader;
    size_t pos = 0;
    while (pos < size)
    {
        const int readSize = 1 + (data[pos] % 64) * (data[pos] & 0x80 ? 64 : 1);
        const size_t take = std::min<size_t>(size - pos, size_t(std::min(readSize, MaxRead)));
        reader.append(QByteArray(reinterpret_cast<const char*>(data + pos), int(take)));
        pos += take;

        QByteArray payload;
        for (;;)
        {
            const auto next = reader.next(payload);
            if (next == FrameReader::Next::None)
                break;
            if (next == FrameReader::Next::EmptyFrame)
                continue;
            QByteArray text;
            QString error;
            for (bool compressed : {true, false})
            {
                if (!WireFrame::decodePayload(payload, compressed, Limit, text, error))
                    text.clear();
                if (text.size() > Limit)
                    abort(); // a decoded text never exceeds the limit
                QList<VexoCore::DTO> messages;
                QJsonObject object;
                if (WireFrame::parseMessages(text, messages, object, error) == WireFrame::Parsed::Array)
                    (void)WireFrame::maskedText(messages);
            }
        }
        if (reader.pending() > Limit)
            reader.clear(); // the connection drops such a peer
        if (reader.pending() > Limit + MaxRead)
            abort(); // the buffer is bounded
    }
    return 0;
}
