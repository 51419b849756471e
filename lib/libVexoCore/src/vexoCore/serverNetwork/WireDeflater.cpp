/*
 * Compresses text into a four-byte length followed by a zlib stream, reusing one deflate state
 * between calls. The first non-empty text creates the state and later ones reset it.
 * compressShared borrows a deflater from a process-wide stock, holding the mutex only to take it
 * and to give it back.
 */
#include "vexoCore/serverNetwork/WireDeflater.h"

#include <zlib.h>

#include <mutex>
#include <vector>

namespace VexoCore
{
struct WireDeflater::State
{
    // zlib's internal state points back to this struct, so it must keep its address; moving the
    // unique_ptr leaves it in place.
    z_stream stream{};
};

WireDeflater::WireDeflater() = default;

WireDeflater::~WireDeflater()
{
    if (m_state)
        deflateEnd(&m_state->stream);
}

QByteArray WireDeflater::compress(const QByteArray& text)
{
    // As qCompress: an empty text is its zero length alone.
    if (text.isEmpty())
        return QByteArray(4, '\0');
    if (!m_state)
    {
        auto state = std::make_unique<State>();
        // compress2's settings at level 9, as qCompress uses them.
        if (deflateInit(&state->stream, 9) != Z_OK)
            return QByteArray();
        // Stored only once initialised, so the destructor never ends a half-made stream and a
        // failed start is tried again at the next call.
        m_state = std::move(state);
    }
    else if (deflateReset(&m_state->stream) != Z_OK)
        return QByteArray();
    z_stream& stream = m_state->stream;
    // Room for the worst case, which lets a single Z_FINISH call complete the stream.
    const uLong bound = deflateBound(&stream, uLong(text.size()));
    QByteArray payload(int(4 + bound), Qt::Uninitialized);
    const auto length = quint32(text.size());
    // A text of 70000 bytes (0x00011170) gives 00 01 11 70.
    payload[0] = char(length >> 24);
    payload[1] = char(length >> 16);
    payload[2] = char(length >> 8);
    payload[3] = char(length);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(payload.data() + 4);
    stream.avail_out = uInt(bound);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return QByteArray();
    // total_out counts from the last reset and leaves out the four length bytes.
    payload.resize(int(4 + stream.total_out));
    return payload;
}

QByteArray WireDeflater::compressShared(const QByteArray& text)
{
    // Never destroyed: a thread may still send while the process exits.
    static auto* const mutex = new std::mutex;
    static auto* const kept = new std::vector<std::unique_ptr<WireDeflater>>;
    std::unique_ptr<WireDeflater> deflater;
    {
        const std::lock_guard<std::mutex> lock(*mutex);
        if (!kept->empty())
        {
            deflater = std::move(kept->back());
            kept->pop_back();
        }
    }
    if (!deflater)
        deflater = std::make_unique<WireDeflater>();
    // Done without the lock, so several threads can compress at once, each with its own deflater.
    QByteArray payload = deflater->compress(text);
    const std::lock_guard<std::mutex> lock(*mutex);
    // If ten calls overlap from an empty stock, eight deflaters are kept and two are freed on
    // return, after the lock is released.
    if (int(kept->size()) < KeptShared)
        kept->push_back(std::move(deflater));
    return payload;
}
} // namespace VexoCore
