#pragma once
// The compression of the frames one connection sends, with zlib's state
// (about 256 KiB) kept from frame to frame: each frame's payload is the same
// bytes as qCompress(text, 9) makes, without that state being allocated,
// cleared and freed for each. Freed, its pages go back to the system (a trim
// of the heap, which stops every processor running the process to flush its
// address cache) and are faulted in again at the next frame; on a busy
// machine that costs a link sending many short answers far more than the
// compression itself. The state is made at the first frame.
// Thread: the owning connection's; owned by value by the connection.
// compressShared serves senders without a deflater of their own (a
// connection's thread answers once and ends): it borrows one of a few kept
// by the process, from any thread.
#include <QByteArray>

#include <memory>

namespace VexoCore
{
class WireDeflater
{
public:
    WireDeflater();
    ~WireDeflater();
    WireDeflater(const WireDeflater&) = delete;
    WireDeflater& operator=(const WireDeflater&) = delete;

    // qCompress(text, 9): the text's length in four bytes, most significant
    // first, then its zlib stream; empty when zlib fails.
    QByteArray compress(const QByteArray& text);

    // compress() with a deflater of the process's: one left by an earlier
    // call, else a new one, kept afterwards while fewer than KeptShared are.
    static QByteArray compressShared(const QByteArray& text);
    static constexpr int KeptShared = 8;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
} // namespace VexoCore
