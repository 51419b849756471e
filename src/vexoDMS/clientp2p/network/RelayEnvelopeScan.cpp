#include "vexoDMS/clientp2p/network/RelayEnvelopeScan.h"

namespace VexoServerMediaClientP2P
{
namespace
{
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
            if (c == '\\' || c < 0x20 || c > 0x7E)
                return false;
        }
        return false;
    }
    // Any other value, passed over by its brackets and strings alone.
    bool skipValue()
    {
        skipSpace();
        int depth = 0;
        bool inString = false;
        for (; m_at < m_end; ++m_at)
        {
            const char c = *m_at;
            if (inString)
            {
                if (c == '\\')
                    ++m_at;
                else if (c == '"')
                {
                    inString = false;
                    if (depth == 0)
                    {
                        ++m_at;
                        return true;
                    }
                }
                continue;
            }
            switch (c)
            {
            case '"':
                inString = true;
                break;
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
        }
        return depth == 0 && !inString;
    }
    const char* at() const { return m_at; }

private:
    const char* m_at;
    const char* m_end;
};

bool readRelayEnvelope(EnvelopeReader& in, const char* text, RelayEnvelopeScan::Envelope& envelope)
{
    if (!in.take('{'))
        return false;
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
                seen = &key;
                into = &envelope.key;
            }
            else if (name == QLatin1String("senderSign"))
            {
                seen = &sender;
                into = &envelope.sender;
            }
            if (seen)
            {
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
        whole = in.take(',');
    }
    if (!whole)
        envelopes.clear();
    return whole;
}
} // namespace VexoServerMediaClientP2P
