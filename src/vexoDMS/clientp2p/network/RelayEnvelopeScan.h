#pragma once
// A quick look at a relay frame's text before it is parsed: when the text
// is an array of "tcpRelay_srRequest" envelopes only, each an object whose
// "FN", "key" and "senderSign" are plain strings (printable ASCII, no
// escapes, each named once), it gives where each envelope's key and sender
// lie in the text, and where the envelope itself begins and ends. Nothing is built and nothing is accepted on
// its word: it serves only to drop the envelopes that lack the right key without parsing them; any other text
// (another message, an escape, a repeated name, anything malformed) is left to the full parse. Static
// functions only; any thread.
#include <QByteArray>
#include <QLatin1String>
#include <vector>

namespace VexoServerMediaClientP2P
{
class RelayEnvelopeScan
{
public:
    struct Envelope
    {
        QLatin1String key;
        QLatin1String sender;
        // The envelope's object text: from its '{' to just past its '}'.
        int begin = 0;
        int end = 0;
    };

    // False (and envelopes emptied) unless the whole text is such an array.
    static bool scan(const QByteArray& text, std::vector<Envelope>& envelopes);
};
} // namespace VexoServerMediaClientP2P
