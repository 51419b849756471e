/*
 * Reads relay requests straight from a frame's bytes without building a JSON document, noting
 * where each envelope lies and which sender and key it carries. EnvelopeReader is the cursor on
 * which readKey and readRelayEnvelope are built. scan accepts a whole array or nothing, first
 * judges a frame by its opening bytes, and keyIs compares a key found by either with the expected
 * hash. Sender and key are views into the scanned bytes, which must outlive the envelopes.
 */
#include "vexoDMS/clientp2p/network/RelayEnvelopeScan.h"

#include "vexoCore/JsonText.h"

#include <cstring>
#include <string>
#include <string_view>

namespace VexoServerMediaClientP2P
{
namespace
{
// A cursor that only moves forward. When take or peek fails, only white space has been passed, so
// the caller can try another reading at the same byte. After a failed string or value the position
// has no further use, and the callers give up.
class EnvelopeReader
{
public:
    explicit EnvelopeReader(const QByteArray& text)
        : m_at(text.constData()), m_end(text.constData() + text.size())
    {
    }

    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    bool take(char c)
    {
        skipSpace();
        if (m_at >= m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    bool peek(char c)
    {
        skipSpace();
        return m_at < m_end && *m_at == c;
    }
    bool atEnd()
    {
        skipSpace();
        return m_at >= m_end;
    }
    // A string without escapes, of printable ASCII, after its opening quote.
    bool plainString(QLatin1String& out)
    {
        const char* start = m_at;
        for (; m_at < m_end; ++m_at)
        {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"')
            {
                out = QLatin1String(start, int(m_at - start));
                ++m_at;
                return true;
            }
            // An escape is refused because the view would show it undecoded, and bytes above 0x7E
            // because UTF-8 read as Latin-1 would be a different text.
            if (c == '\\' || c < 0x20 || c > 0x7E)
                return false;
        }
        return false;
    }
    // A string after its opening quote, to just past its closing quote:
    // plain when it holds no escape and only printable ASCII (judged only
    // with judge).
    bool anyString(const char*& begin, const char*& end, bool& plain, bool judge = true)
    {
        begin = m_at;
        plain = judge;
        // Each byte is looked at a few times at most, by memchr mostly.
        const auto find = [this](const char* from, const char* to, char c)
        {
            const void* found = std::memchr(from, c, std::size_t(to - from));
            return found ? static_cast<const char*>(found) : nullptr;
        };
        // The first quote may turn out to be escaped. In a\"b" it is found at index 2, but the
        // backslash at index 1 moves the cursor to 3, past that quote, so the search runs again
        // and finds the real end at index 4.
        const char* quote = find(m_at, m_end, '"');
        for (;;)
        {
            // Backslashes are looked for only before the candidate quote; one behind it would
            // belong to later text.
            const char* upto = quote ? quote : m_end;
            const char* escape = find(m_at, upto, '\\');
            if (plain)
                for (const char* c = m_at; c < (escape ? escape : upto); ++c)
                    if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E)
                    {
                        plain = false;
                        break;
                    }
            if (escape)
            {
                plain = false;
                m_at = escape + 2;
                if (m_at >= m_end)
                    break;
                // The quote was the escaped character: the next one ends it.
                if (quote && m_at > quote)
                    quote = find(m_at, m_end, '"');
                continue;
            }
            if (!quote)
                break;
            end = quote;
            m_at = quote + 1;
            return true;
        }
        m_at = m_end;
        return false;
    }
    // Any other value, passed over by its brackets and strings alone.
    bool skipValue()
    {
        // Brackets are counted, not matched by kind, and no grammar is checked. In {"a":[1,2]},
        // the depth goes 1, 2, 1, 0 and the cursor stops just before the last comma. A plain value
        // such as a number ends at a comma or closing bracket, which is left for the caller to
        // take, or at the end of the text.
        skipSpace();
        int depth = 0;
        while (m_at < m_end)
        {
            switch (*m_at)
            {
            case '"':
            {
                ++m_at;
                const char* begin = nullptr;
                const char* end = nullptr;
                bool plain = false;
                if (!anyString(begin, end, plain, false))
                    return false;
                if (depth == 0)
                    return true;
                // The cursor is already past the closing quote, so the increment below the switch
                // must be skipped, or a byte would be lost.
                continue;
            }
            case '{':
            case '[':
                ++depth;
                break;
            case '}':
            case ']':
                if (depth == 0)
                    return true;
                if (--depth == 0)
                {
                    ++m_at;
                    return true;
                }
                break;
            case ',':
                if (depth == 0)
                    return true;
                break;
            default:
                break;
            }
            ++m_at;
        }
        return depth == 0;
    }
    const char* at() const { return m_at; }

private:
    const char* m_at;
    const char* m_end;
};

// The key's value after its name: see RelayEnvelopeScan.
bool readKey(EnvelopeReader& in, RelayEnvelopeScan::Envelope& envelope)
{
    using KeyForm = RelayEnvelopeScan::Envelope::KeyForm;
    // A failed take leaves the cursor on the value's first byte, so skipValue can pass over a
    // number, null, object or array from its start.
    if (!in.take('"'))
    {
        envelope.keyForm = KeyForm::NotText;
        envelope.key = QLatin1String();
        return in.skipValue();
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    bool plain = true;
    if (!in.anyString(begin, end, plain))
        return false;
    // The view holds the bytes as written, still undecoded for Escaped; keyIs decodes them only
    // when needed.
    envelope.keyForm = plain ? KeyForm::Plain : KeyForm::Escaped;
    envelope.key = QLatin1String(begin, int(end - begin));
    return true;
}

// Accepts an object only if it has exactly one each of "FN", "key" and "senderSign", in whatever
// order, with "FN" naming a relay request. Other members are passed over. On false the envelope
// may be half filled, and scan discards it.
bool readRelayEnvelope(EnvelopeReader& in, const char* text, RelayEnvelopeScan::Envelope& envelope)
{
    if (!in.take('{'))
        return false;
    // The cursor is one past the brace, so the offset steps back by one. The end offset is taken
    // after the closing brace, which makes end - begin the length of the object's text.
    envelope.begin = int(in.at() - 1 - text);
    bool fn = false;
    bool key = false;
    bool sender = false;
    if (!in.take('}'))
    {
        do
        {
            QLatin1String name;
            if (!in.take('"') || !in.plainString(name) || !in.take(':'))
                return false;
            // "FN" and "senderSign" share the reading code below through these two pointers; seen
            // stays null for a member of no interest, whose value is skipped.
            bool* seen = nullptr;
            QLatin1String* into = nullptr;
            QLatin1String fnValue;
            if (name == QLatin1String("FN"))
            {
                seen = &fn;
                into = &fnValue;
            }
            else if (name == QLatin1String("key"))
            {
                if (key || !readKey(in, envelope))
                    return false;
                key = true;
                // In a do-while loop, continue jumps to the condition, so the comma after the key
                // is still taken.
                continue;
            }
            else if (name == QLatin1String("senderSign"))
            {
                seen = &sender;
                into = &envelope.sender;
            }
            if (seen)
            {
                // A repeated name is refused, so there is no question which of two values counts.
                if (*seen || !in.take('"') || !in.plainString(*into))
                    return false;
                *seen = true;
                if (into == &fnValue && fnValue != QLatin1String("tcpRelay_srRequest"))
                    return false;
            }
            else if (!in.skipValue())
                return false;
        } while (in.take(','));
        if (!in.take('}'))
            return false;
    }
    envelope.end = int(in.at() - text);
    return fn && key && sender;
}
} // namespace

bool RelayEnvelopeScan::scan(const QByteArray& text, std::vector<Envelope>& envelopes)
{
    envelopes.clear();
    EnvelopeReader in(text);
    // An empty array counts as not whole: there is no request in it to report.
    bool whole = in.take('[') && !in.peek(']');
    while (whole)
    {
        Envelope envelope;
        whole = readRelayEnvelope(in, text.constData(), envelope);
        if (!whole)
            break;
        envelopes.push_back(envelope);
        if (in.take(']'))
        {
            whole = in.atEnd();
            break;
        }
        // After a comma another envelope must follow, so a trailing comma before the closing
        // bracket makes the whole scan fail.
        whole = in.take(',');
    }
    // One unreadable envelope drops those before it too, so the caller never gets part of a frame.
    if (!whole)
        envelopes.clear();
    return whole;
}

// Works on a head that may end anywhere, and answers Unknown when it breaks off or cannot be read
// before the three members are found. It is looser than scan: a repeated name is skipped like any
// other member, and nothing after the third member is checked.
RelayEnvelopeScan::First RelayEnvelopeScan::first(const QByteArray& head, Envelope& envelope)
{
    envelope = Envelope();
    EnvelopeReader in(head);
    if (!in.take('[') || !in.take('{'))
        return First::Unknown;
    bool fn = false;
    bool key = false;
    bool sender = false;
    do
    {
        QLatin1String name;
        if (!in.take('"') || !in.plainString(name) || !in.take(':'))
            return First::Unknown;
        if (name == QLatin1String("FN") && !fn)
        {
            QLatin1String value;
            if (!in.take('"') || !in.plainString(value))
                return First::Unknown;
            // Decided at once, even if "key" or "senderSign" came earlier or would still follow.
            if (value != QLatin1String("tcpRelay_srRequest"))
                return First::OtherMessage;
            fn = true;
        }
        else if (name == QLatin1String("key") && !key)
        {
            // A key cut short by the end of the head is not read.
            if (!readKey(in, envelope) || in.atEnd())
                return First::Unknown;
            key = true;
        }
        else if (name == QLatin1String("senderSign") && !sender)
        {
            if (!in.take('"') || !in.plainString(envelope.sender))
                return First::Unknown;
            sender = true;
        }
        else if (!in.skipValue() || in.atEnd())
            return First::Unknown;
        // Tested before the next comma is asked for, so a head that ends right after the closing
        // quote of "FN" or "senderSign" can still be a Request.
        if (fn && key && sender)
            return First::Request;
    } while (in.take(','));
    return First::Unknown;
}

bool RelayEnvelopeScan::keyIs(const Envelope& envelope, const QByteArray& hash)
{
    switch (envelope.keyForm)
    {
    case Envelope::KeyForm::Plain:
        // A plain key has no escapes, so its bytes as written are already its value and can be
        // compared without decoding.
        return envelope.key == QLatin1String(hash);
    case Envelope::KeyForm::NotText:
        // A key that is not a string counts as an empty one and equals only an empty hash.
        return hash.isEmpty();
    case Envelope::KeyForm::Escaped:
        break;
    }
    // A character takes at most six bytes written (\uXXXX): a longer text
    // is not the hash, and is not read.
    if (envelope.key.size() > 6 * hash.size())
        return false;
    // One buffer per thread, kept between calls, so that decoding need not allocate a new string
    // for each key.
    thread_local std::string read;
    return VexoCore::JsonText::decodeString(
               std::string_view(envelope.key.data(), std::size_t(envelope.key.size())), read) &&
           std::string_view(read) == std::string_view(hash.constData(), std::size_t(hash.size()));
}
} // namespace VexoServerMediaClientP2P
