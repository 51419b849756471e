#pragma once
// Receive buffer of one connection: bytes are appended as they arrive and
// complete frames are cut off the front, in order. Cutting is linear in the
// bytes received (a read offset instead of removing from the front, and the
// terminator search resumes where the last one stopped; a reader that leaves
// complete frames waiting while more bytes come has its front dropped at the
// next append once it holds at least half the buffer). Thread: the owning
// connection's thread only; owned by value by the connection.
#include <QByteArray>

namespace VexoCore
{
class FrameReader
{
public:
    enum class Next
    {
        Frame,      // payload holds the bytes before the terminator
        EmptyFrame, // a terminator at the front: dropped, so it cannot stall the stream
        None        // no complete frame buffered
    };

    void append(const QByteArray& bytes);
    Next next(QByteArray& payload);
    // Bytes buffered that do not yet form a complete frame (after next() gave None).
    int pending() const { return m_buffer.size() - m_pos; }
    // Bytes appended, and bytes cut off as frames (terminators included),
    // since the last clear(): the stream positions of what is buffered.
    qint64 appended() const { return m_appended; }
    qint64 taken() const { return m_appended - pending(); }
    void clear();

private:
    void compact();
    void reset();

    QByteArray m_buffer;
    qint64 m_appended = 0;
    int m_pos = 0;
    int m_scanFrom = 0;
};
} // namespace VexoCore
