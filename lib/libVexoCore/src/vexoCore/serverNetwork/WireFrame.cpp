#include "vexoCore/serverNetwork/WireFrame.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/MaskedJson.h"
#include "vexoCore/SecretMask.h"
#include "vexoCore/serverNetwork/WireDeflater.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <libdeflate.h>
#include <zlib.h>

namespace VexoCore
{
namespace
{
// A compressed payload's stream inflated in one pass into out (room for
// declared bytes and one more), as the stepwise inflate below would judge
// it: a stream longer than declared, damaged, cut short or with a wrong
// checksum is refused; a shorter one is its text; bytes after its end are
// not read. libdeflate writes a long run a word at a time where zlib goes
// byte by byte: 1 MiB of one repeated character, the cheapest frame for a
// sender to make, costs a reader about 0.1 ms instead of 3 ms.
bool inflateWhole(const QByteArray& payload, qint64 declared, QByteArray& out, QString& error)
{
    struct Decompressor
    {
        libdeflate_decompressor* const d = libdeflate_alloc_decompressor();
        ~Decompressor()
        {
            if (d)
                libdeflate_free_decompressor(d);
        }
    };
    // One a thread, made at its first payload.
    thread_local Decompressor decompressor;
    if (!decompressor.d)
    {
        error = QStringLiteral("Failed to initialise the decompressor");
        return false;
    }
    out.resize(int(declared) + 1);
    std::size_t read = 0;
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        decompressor.d, payload.constData() + 4, std::size_t(payload.size() - 4), out.data(),
        std::size_t(declared), &read, &produced);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
    {
        error = QStringLiteral("Compressed payload inflates beyond its declared length");
        return false;
    }
    if (result != LIBDEFLATE_SUCCESS)
    {
        error = QString("Invalid compressed payload (damaged, cut short or a wrong checksum; code %1)")
                    .arg(int(result));
        return false;
    }
    out.resize(int(produced));
    return true;
}
} // namespace

const QByteArray& WireFrame::terminator()
{
    static const QByteArray term("#ENDMSG");
    return term;
}

QByteArray WireFrame::arrayText(const DTO& dto)
{
    QByteArray text;
    text.append('[').append(dto.data(QJsonDocument::Compact)).append(']');
    return text;
}

QByteArray WireFrame::arrayText(const QList<SpDto>& list)
{
    if (list.isEmpty())
        return QByteArray();
    QByteArray text("[");
    bool first = true;
    for (const SpDto& dto : list)
    {
        if (!first)
            text.append(", ");
        first = false;
        text.append(dto ? dto->data(QJsonDocument::Compact) : QByteArray("{}"));
    }
    text.append(']');
    return text;
}

QByteArray WireFrame::encode(const QByteArray& text, bool compress, WireDeflater* deflater)
{
    QByteArray frame = !compress  ? text
                       : deflater ? deflater->compress(text)
                                  : WireDeflater::compressShared(text);
    frame.append(terminator());
    return frame;
}

qint64 WireFrame::declaredLength(const QByteArray& payload)
{
    if (payload.size() < 4)
        return -1;
    const auto* d = reinterpret_cast<const uchar*>(payload.constData());
    return (qint64(d[0]) << 24) | (qint64(d[1]) << 16) | (qint64(d[2]) << 8) | qint64(d[3]);
}

bool WireFrame::inflatePrefix(const QByteArray& payload, int maxBytes, QByteArray& out)
{
    out.clear();
    if (declaredLength(payload) < 0 || maxBytes <= 0)
        return false;
    const int size = int(std::min<qint64>(maxBytes, declaredLength(payload)));
    if (size == 0)
        return true;
    struct Inflater
    {
        z_stream stream{};
        bool ready = inflateInit(&stream) == Z_OK;
        ~Inflater()
        {
            if (ready)
                inflateEnd(&stream);
        }
    };
    // One a thread, made at its first look and reset for each.
    thread_local Inflater inflater;
    if (!inflater.ready || inflateReset(&inflater.stream) != Z_OK)
        return false;
    out.resize(size);
    z_stream& stream = inflater.stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData() + 4));
    stream.avail_in = uInt(payload.size() - 4);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(size);
    int rc = Z_OK;
    while (rc == Z_OK && stream.avail_out > 0 && stream.avail_in > 0)
        rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && stream.avail_out == 0))
    {
        out.clear();
        return false;
    }
    out.resize(int(stream.total_out));
    return true;
}

bool WireFrame::decodePayload(const QByteArray& payload, bool compressed, int maxTextSize, QByteArray& text,
                              QString& error, int maxMessages, bool* tooManyMessages)
{
    JsonShape::Bounds bounds;
    bounds.maxMessages = maxMessages;
    JsonShape::Verdict verdict = JsonShape::Verdict::Within;
    const bool ok = decodePayload(payload, compressed, maxTextSize, text, error, bounds, &verdict);
    if (tooManyMessages)
        *tooManyMessages = verdict == JsonShape::Verdict::TooManyMessages;
    return ok;
}

bool WireFrame::decodePayload(const QByteArray& payload, bool compressed, int maxTextSize, QByteArray& text,
                              QString& error, const JsonShape::Bounds& bounds, JsonShape::Verdict* verdict,
                              qint64* values)
{
    // The caller's buffer is inflated into again when it has room (and is
    // not shared): a link reading frame after frame does not get fresh pages
    // from the system for each. text stays empty unless the decode succeeds.
    QByteArray reused;
    reused.swap(text);
    if (verdict)
        *verdict = JsonShape::Verdict::Within;
    JsonShape counter(bounds);
    // Without a bound to meet and no count asked for, the text is not read.
    const bool counting = bounds.maxMessages > 0 || bounds.maxValues > 0 || bounds.maxDepth > 0 || values;
    struct ValuesOut
    {
        const JsonShape& counter;
        qint64* values;
        ~ValuesOut()
        {
            if (values)
                *values = counter.values();
        }
    } valuesOut{counter, values};
    auto refuseCount = [&]
    {
        if (verdict)
            *verdict = counter.verdict();
        error = JsonShape::describe(counter.verdict(), bounds);
        return false;
    };
    if (!compressed)
    {
        if (payload.size() > maxTextSize)
        {
            error = QString("Message of %1 bytes is above the limit of %2 bytes")
                        .arg(payload.size())
                        .arg(maxTextSize);
            return false;
        }
        if (counting && counter.feed(payload.constData(), payload.size()) != JsonShape::Verdict::Within)
            return refuseCount();
        text = payload;
        return true;
    }
    const qint64 declared = declaredLength(payload);
    if (declared < 0)
    {
        error = QStringLiteral("Compressed payload is shorter than its length field");
        return false;
    }
    if (declared > maxTextSize)
    {
        error = QString("Declared length %1 is above the limit of %2 bytes").arg(declared).arg(maxTextSize);
        return false;
    }
    // zlib cannot expand more than about 1032:1; a larger claim is a lie.
    if (declared > qint64(payload.size() - 4) * 1100 + 64)
    {
        error = QString("Declared length %1 is impossible for a payload of %2 bytes")
                    .arg(declared)
                    .arg(payload.size());
        return false;
    }
    if (payload.size() == 4)
    {
        // qCompress of an empty text is its zero length field alone.
        if (declared == 0)
            return true;
        error = QStringLiteral("Compressed payload has no data");
        return false;
    }

    QByteArray out;
    out.swap(reused);
    // Nothing to count as it comes: the whole stream at once.
    if (!counting)
    {
        if (!inflateWhole(payload, declared, out, error))
            return false;
        text.swap(out);
        return true;
    }
    // Inflate into exactly the declared size plus one byte: a stream that
    // still has output after that is longer than it says and is refused.
    // The output is produced a step at a time and counted as it comes, so a
    // frame of too many messages is refused before its pages are touched.
    constexpr uInt Step = 64 * 1024;
    out.resize(int(declared) + 1);
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData() + 4));
    stream.avail_in = uInt(payload.size() - 4);
    if (inflateInit(&stream) != Z_OK)
    {
        error = QStringLiteral("Failed to initialise the decompressor");
        return false;
    }
    int rc = Z_OK;
    while (rc == Z_OK)
    {
        const uLong before = stream.total_out;
        const uLong room = uLong(out.size()) - before;
        if (room == 0)
        {
            rc = Z_BUF_ERROR;
            break;
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        stream.avail_out = uInt(std::min<uLong>(room, Step));
        rc = inflate(&stream, Z_SYNC_FLUSH);
        if (counting && counter.feed(out.constData() + before, qint64(stream.total_out - before)) !=
                            JsonShape::Verdict::Within)
        {
            inflateEnd(&stream);
            return refuseCount();
        }
        if (rc == Z_BUF_ERROR && stream.avail_out != 0)
            break; // no progress possible: the stream is cut short
        if (rc == Z_BUF_ERROR)
            rc = Z_OK; // the step's room was used up; give it more
    }
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
    {
        error = (rc == Z_BUF_ERROR && produced > uLong(declared))
                    ? QStringLiteral("Compressed payload inflates beyond its declared length")
                    : QString("Invalid compressed payload (zlib code %1)").arg(rc);
        return false;
    }
    if (produced > uLong(declared))
    {
        error = QStringLiteral("Compressed payload inflates beyond its declared length");
        return false;
    }
    out.resize(int(produced));
    text.swap(out);
    return true;
}

WireFrame::Parsed WireFrame::parseMessages(const QByteArray& text, QList<DTO>& messages, QJsonObject& object,
                                           QString& error)
{
    messages.clear();
    object = QJsonObject();
    const QJsonDocument doc = JsonText::parse(text, &error);
    if (doc.isNull())
        return Parsed::ParseError;
    if (!doc.isArray())
    {
        if (doc.isObject())
            object = doc.object();
        return Parsed::NotArray;
    }
    const QJsonArray array = doc.array();
    messages.reserve(array.size());
    for (const QJsonValue& value : array)
        messages.append(DTO(value.toObject()));
    return Parsed::Array;
}

namespace
{
const QJsonObject& objectOf(const DTO& dto)
{
    return dto;
}

const QJsonObject& objectOf(const SpDto& dto)
{
    static const QJsonObject empty;
    return dto ? *dto : empty;
}

template <typename List> QByteArray maskedArray(const List& messages, int limit, bool* cut)
{
    MaskedJson writer(limit);
    writer.beginArray();
    for (const auto& message : messages)
    {
        if (writer.full())
            break;
        writer.element(objectOf(message));
    }
    writer.endArray();
    return writer.text(cut);
}

QString shownText(const QByteArray& masked, bool cut, qint64 fullSize)
{
    QString text = QString::fromUtf8(masked);
    if (cut)
        text +=
            fullSize < 0 ? QStringLiteral("... [cut]") : QString("... [cut, %1 bytes in all]").arg(fullSize);
    return text;
}
} // namespace

QString WireFrame::maskedText(const QList<DTO>& messages)
{
    return QString::fromUtf8(maskedArray(messages, MaskedJson::NoLimit, nullptr));
}

QString WireFrame::maskedText(const QList<SpDto>& messages)
{
    return QString::fromUtf8(maskedArray(messages, MaskedJson::NoLimit, nullptr));
}

QString WireFrame::logText(const QList<DTO>& messages, qint64 fullSize, int limit)
{
    bool cut = false;
    const QByteArray masked = maskedArray(messages, limit, &cut);
    return shownText(masked, cut, fullSize);
}

QString WireFrame::logText(const QList<SpDto>& messages, qint64 fullSize, int limit)
{
    bool cut = false;
    return logText(messages, fullSize, limit, &cut);
}

QString WireFrame::logText(const QList<SpDto>& messages, qint64 fullSize, int limit, bool* cut)
{
    bool over = false;
    const QByteArray masked = maskedArray(messages, limit, &over);
    if (cut)
        *cut = over;
    return shownText(masked, over, fullSize);
}

QString WireFrame::sentLogText(const QList<DTO>& messages, qint64 fullSize, int limit)
{
    static const QString entries = QStringLiteral("entries");
    QList<DTO> shown;
    shown.reserve(messages.size());
    for (const DTO& message : messages)
    {
        shown.append(message);
        shown.last().remove(QStringLiteral("requestParams"));
        const QJsonValue rows = message.value(entries);
        if (rows.isArray())
            shown.last().insert(entries, QString("<%1 rows>").arg(rows.toArray().size()));
    }
    return logText(shown, fullSize, limit);
}

QString WireFrame::sentLogText(const QList<SpDto>& messages, qint64 fullSize, int limit)
{
    QList<DTO> shown;
    shown.reserve(messages.size());
    for (const SpDto& message : messages)
        shown.append(message ? *message : DTO());
    return sentLogText(shown, fullSize, limit);
}

QString WireFrame::logText(const QJsonObject& object, qint64 fullSize, int limit)
{
    bool cut = false;
    const QByteArray masked = MaskedJson::objectText(object, limit, &cut);
    return shownText(masked, cut, fullSize);
}
} // namespace VexoCore
