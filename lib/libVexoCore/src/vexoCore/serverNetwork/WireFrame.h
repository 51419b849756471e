#pragma once
// The byte format of every TCP connection of the system, in both directions:
// a frame is a payload (the message text, qCompress-ed at level 9 when the
// connection compresses) followed by the 7 bytes "#ENDMSG"; the message text
// is one compact JSON array of message objects. Static helpers only; any
// thread. The reading side keeps its bytes in a FrameReader.
#include "vexoCore/DTO.h"
#include "vexoCore/JsonShape.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace VexoCore
{
class WireDeflater;

class WireFrame
{
public:
    static const QByteArray& terminator();

    // Receive limits: bytes buffered without a complete frame, and the
    // declared (uncompressed) length of one payload. Before a connection has
    // authenticated only its sign-in is expected, which takes a few hundred
    // bytes (a user's sign is at most 4096). After it the largest request is a
    // person's photo: 16 MiB of file as Base64 (22.4 MB) with a few short
    // members beside it.
    static constexpr int ReceiveLimitBeforeAuth = 8 * 1024;
    static constexpr int ReceiveLimitAfterAuth = 24 * 1024 * 1024;

    // "[" + compact object + "]".
    static QByteArray arrayText(const DTO& dto);
    // "[" + compact objects joined by ", " + "]"; empty for an empty list.
    static QByteArray arrayText(const QList<SpDto>& list);

    // One frame of the text: qCompress(text, 9) (or the text itself) + "#ENDMSG".
    // A connection that sends often compresses with its own deflater.
    static QByteArray encode(const QByteArray& text, bool compress = true, WireDeflater* deflater = nullptr);

    // The message text of one payload. A compressed payload whose declared
    // length is above maxTextSize is refused before anything is inflated, and
    // one whose stream inflates beyond its declared length is refused too.
    // With maxMessages (above 0) a text that is an array of more elements is
    // refused as soon as the inflated part shows it, before the rest is
    // inflated; tooManyMessages then tells so. On failure returns false and
    // sets error (text is then empty). A compressed payload is inflated into
    // text's own buffer when it is big enough and not shared; without a
    // bound to count, in one pass (the same verdicts, several times faster
    // on long runs of one byte).
    static bool decodePayload(const QByteArray& payload, bool compressed, int maxTextSize, QByteArray& text,
                              QString& error, int maxMessages = -1, bool* tooManyMessages = nullptr);
    // The same with every bound of JsonShape: a text past one (messages,
    // values at any depth, nesting) is refused as soon as the inflated part
    // shows it; verdict then says which. values (when given) tells how many
    // values the text holds (those counted until a refusal).
    static bool decodePayload(const QByteArray& payload, bool compressed, int maxTextSize, QByteArray& text,
                              QString& error, const JsonShape::Bounds& bounds, JsonShape::Verdict* verdict,
                              qint64* values = nullptr);

    // The declared length of a qCompress payload, or -1 when it has none.
    static qint64 declaredLength(const QByteArray& payload);
    // The first bytes of a qCompress payload's text, at most maxBytes of
    // them (all of a shorter text), inflated with a zlib state the calling
    // thread keeps: a look at a frame's start that costs about what the
    // bytes shown cost, whatever the rest of the frame holds. False (out
    // empty) when the payload fails before that.
    static bool inflatePrefix(const QByteArray& payload, int maxBytes, QByteArray& out);

    enum class Parsed
    {
        Array,     // messages holds one DTO per element (non-objects become empty DTOs)
        NotArray,  // valid JSON that is not an array; object holds it when it is an object
        ParseError // error holds the parser's text
    };
    static Parsed parseMessages(const QByteArray& text, QList<DTO>& messages, QJsonObject& object,
                                QString& error);

    // Compact text of the messages with secret values masked.
    static QString maskedText(const QList<DTO>& messages);
    static QString maskedText(const QList<SpDto>& messages);

    // The message text shown in a log line (SEND, RECEIVE, "Error Send"...):
    // the masked text, built only up to limit bytes; a longer one is cut
    // there and ends with "... [cut, N bytes in all]", N being fullSize, the
    // size of the message text itself ("... [cut]" when fullSize < 0). A
    // peer not signed in is shown only LogTextLimitBeforeSignIn bytes.
    static constexpr int LogTextLimit = 512;
    static constexpr int LogTextLimitBeforeSignIn = 128;
    static QString logText(const QList<DTO>& messages, qint64 fullSize, int limit = LogTextLimit);
    static QString logText(const QList<SpDto>& messages, qint64 fullSize, int limit = LogTextLimit);
    // The same, telling whether the text was cut: then more messages after
    // these would not change it.
    static QString logText(const QList<SpDto>& messages, qint64 fullSize, int limit, bool* cut);
    static QString logText(const QJsonObject& object, qint64 fullSize, int limit = LogTextLimit);
    // The same for messages the server sends: an answer's copy of its
    // request ("requestParams") is left out, the request having been logged
    // when it was received, and a list answer's rows ("entries") are named
    // by their count ("<N rows>").
    static QString sentLogText(const QList<DTO>& messages, qint64 fullSize, int limit = LogTextLimit);
    static QString sentLogText(const QList<SpDto>& messages, qint64 fullSize, int limit = LogTextLimit);
};
} // namespace VexoCore
