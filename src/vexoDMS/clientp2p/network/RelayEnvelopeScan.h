#pragma once
// A quick look at a relay frame's text before it is parsed: when the text
// is an array of "tcpRelay_srRequest" envelopes only, each an object whose
// "FN" and "senderSign" are plain strings (printable ASCII, no escapes) and
// whose "key" is any value, each named once, it gives each envelope's key
// and sender, and where the envelope itself begins and ends. The key is
// given as it lies in the text; one written with escapes is compared with
// a key's hash escape by escape (keyIs), without its envelope being parsed;
// a key that is no text reads as the empty text, as the request handler
// reads it.
// Nothing is built and nothing is accepted on its word: it serves only to
// drop the envelopes that lack the right key without parsing them; any
// other text (another message, an escape in a name, the sign or "FN", a
// repeated name, anything malformed) is left to the full parse. Static
// functions only; any thread.
#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <vector>

namespace VexoServerMediaClientP2P
{
class RelayEnvelopeScan
{
public:
    struct Envelope
    {
        enum class KeyForm
        {
            Plain,   // key: the text itself (printable ASCII, no escapes)
            Escaped, // key: the text as written, with escapes or other characters
            NotText  // no text: read as the empty text
        };
        KeyForm keyForm = KeyForm::Plain;
        QLatin1String key;
        QLatin1String sender;
        // The envelope's object text: from its '{' to just past its '}'.
        int begin = 0;
        int end = 0;
    };

    // False (and envelopes emptied) unless the whole text is such an array.
    static bool scan(const QByteArray& text, std::vector<Envelope>& envelopes);
    // What the start of a frame's text (its first bytes alone, the rest not
    // inflated) says of its first message: a relayed request whose "FN",
    // key and sender (as scan reads them; begin and end are not set) are
    // all in it, another message (its "FN" a plain text other than
    // "tcpRelay_srRequest"), or nothing to go by (cut before they show,
    // not such an array, anything malformed).
    enum class First
    {
        Request,
        OtherMessage,
        Unknown
    };
    static First first(const QByteArray& head, Envelope& envelope);
    // Whether the envelope's key, as the full parse reads it, is hash (in
    // UTF-8), its escapes read one by one through the core's reading of a
    // JSON string (JsonText::decodeString), nothing built. A key with an
    // escape that the full parse would refuse is no hash.
    static bool keyIs(const Envelope& envelope, const QByteArray& hash);
};
} // namespace VexoServerMediaClientP2P
