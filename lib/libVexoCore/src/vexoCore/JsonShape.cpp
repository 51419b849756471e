/*
 * Scans JSON bytes with a small state machine whose whole state lives in members, so a piece may
 * end anywhere, even inside a string or after a backslash. A stack with one entry per open object
 * or array tells names from values and gives the depth. It counts and does not validate:
 * mismatched brackets or misplaced colons raise no verdict.
 */
#include "vexoCore/JsonShape.h"

namespace VexoCore
{
JsonShape::JsonShape(const Bounds& bounds) : m_bounds(bounds) {}

JsonShape::Verdict JsonShape::feed(const char* data, qint64 size)
{
    for (qint64 i = 0; i < size && m_verdict == Verdict::Within; ++i)
    {
        const char c = data[i];
        if (m_inString)
        {
            // The byte after a backslash is skipped unread, so an escaped quote does not end the
            // string, even when it opens the next piece.
            if (m_escaped)
            {
                m_escaped = false;
                continue;
            }
            // The string's bytes up to its next quote or backslash are
            // passed over in one tight loop.
            while (i < size && data[i] != '"' && data[i] != '\\')
                ++i;
            // The piece ended inside the string; m_inString stays set and the next piece carries
            // on there.
            if (i == size)
                break;
            if (data[i] == '\\')
                m_escaped = true;
            else
                m_inString = false;
            continue;
        }
        if (m_inScalar)
        {
            switch (c)
            {
            case '{':
            case '[':
            case '}':
            case ']':
            case ',':
            case ':':
            case '"':
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                // The delimiter ends the scalar but still has its own meaning, so it goes on to
                // the switch below: in "12," the 1 counts a value, the 2 is skipped and the comma
                // is handled as a comma.
                m_inScalar = false;
                break;
            default:
                continue;
            }
        }
        bool value = false;
        switch (c)
        {
        case '"':
            m_inString = true;
            // In an object the first string is the name and the next one a value: {"a":"b"} counts
            // two values, the object and "b".
            if (!m_levels.empty() && m_levels.back() == ExpectName)
                m_levels.back() = ExpectValue;
            else
                value = true;
            break;
        case '{':
        case '[':
            value = true;
            // Only the first byte that is not white space decides whether the top level is an
            // array.
            if (!m_started)
                m_topArray = c == '[';
            // Checked before the push: with maxDepth 2, the third bracket of "[[[" finds two open
            // levels and is refused.
            if (m_bounds.maxDepth > 0 && int(m_levels.size()) >= m_bounds.maxDepth)
            {
                m_verdict = Verdict::TooDeep;
                return m_verdict;
            }
            m_levels.push_back(c == '{' ? ExpectName : InArray);
            break;
        case '}':
        case ']':
            if (!m_levels.empty())
                m_levels.pop_back();
            break;
        case ',':
            if (m_levels.empty())
                break;
            // A comma in an object means a name comes next. In the top array, n commas announce
            // element n + 1, so with maxMessages 2 the second comma of "[1,2,3]" gives the verdict
            // before the 3 is read.
            if (m_levels.back() != InArray)
                m_levels.back() = ExpectName;
            else if (m_levels.size() == 1 && m_topArray && m_bounds.maxMessages > 0 &&
                     ++m_topCommas >= m_bounds.maxMessages)
                m_verdict = Verdict::TooManyMessages;
            break;
        case ':':
            break;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            continue;
        default:
            value = true;
            m_inScalar = true;
            break;
        }
        m_started = true;
        // The increment comes before the test for a bound, so values() counts even when there is
        // none. With maxValues 2 the third value gives the verdict.
        if (value && ++m_values > m_bounds.maxValues && m_bounds.maxValues > 0)
            m_verdict = Verdict::TooManyValues;
    }
    return m_verdict;
}

QString JsonShape::describe(Verdict verdict, const Bounds& bounds)
{
    switch (verdict)
    {
    case Verdict::TooManyMessages:
        return QString("The message holds more than %1 messages").arg(bounds.maxMessages);
    case Verdict::TooManyValues:
        return QString("The message holds more than %1 values").arg(bounds.maxValues);
    case Verdict::TooDeep:
        return QString("The message nests deeper than %1 levels").arg(bounds.maxDepth);
    case Verdict::Within:
        break;
    }
    // Verdict::Within has no reason text and gives an empty string.
    return QString();
}
} // namespace VexoCore
