/*
 * Collects bytes in one buffer and cuts frames at the terminator. m_pos marks the first byte not
 * yet taken and m_scanFrom where the search resumes; both index m_buffer, so dropping its front
 * must shift both.
 */
#include "vexoCore/serverNetwork/FrameReader.h"

#include "vexoCore/serverNetwork/WireFrame.h"

#include <algorithm>

namespace VexoCore
{
void FrameReader::append(const QByteArray& bytes)
{
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2)
        compact();
    m_buffer.append(bytes);
    m_appended += bytes.size();
}

FrameReader::Next FrameReader::next(QByteArray& payload)
{
    const QByteArray& term = WireFrame::terminator();
    const int from = std::max(m_pos, m_scanFrom);
    const int index = m_buffer.indexOf(term, from);
    if (index < 0)
    {
        // A terminator split over two reads is found once its last byte arrives.
        m_scanFrom = std::max(m_pos, m_buffer.size() - (term.size() - 1));
        compact();
        return Next::None;
    }
    const int start = m_pos;
    m_pos = index + term.size();
    m_scanFrom = m_pos;
    const Next result = index == start ? Next::EmptyFrame : Next::Frame;
    // payload is left untouched for the other results.
    if (result == Next::Frame)
        payload = m_buffer.mid(start, index - start);
    if (m_pos == m_buffer.size())
        reset();
    return result;
}

void FrameReader::clear()
{
    reset();
    m_appended = 0;
}

void FrameReader::reset()
{
    m_buffer.clear();
    m_pos = 0;
    m_scanFrom = 0;
}

void FrameReader::compact()
{
    if (m_pos == 0)
        return;
    m_buffer.remove(0, m_pos);
    // Keeps pointing at the same byte: 12 with 10 bytes removed becomes 2.
    m_scanFrom = std::max(0, m_scanFrom - m_pos);
    m_pos = 0;
}
} // namespace VexoCore
