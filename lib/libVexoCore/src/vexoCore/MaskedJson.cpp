/*
 * Writes JSON values as compact text straight into one byte array, masking secret members on the
 * way. write() picks a writer by type, and the object and array writers call it again for their
 * contents. Once the text is past the limit, the full() checks make the recursion unwind and leave
 * brackets open, and text() trims what went over. A caller uses either write() for one value or
 * beginArray(), element() and endArray() in that order, then reads text().
 */
#include "vexoCore/MaskedJson.h"

#include "vexoCore/SecretMask.h"

#include <QJsonDocument>
#include <QVariant>

namespace VexoCore
{
namespace
{
char hexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}
} // namespace

MaskedJson::MaskedJson(int limit) : m_limit(limit)
{
    // The text must exceed the limit before full() reports it, so a little room beyond the limit
    // is reserved. NoLimit is negative and reserves nothing.
    if (limit >= 0)
        m_out.reserve(limit + 16);
}

void MaskedJson::beginArray()
{
    // The count decides whether element() puts a comma, so a new array has to start from zero.
    m_topCount = 0;
    put('[');
}

void MaskedJson::element(const QJsonObject& object)
{
    if (full())
        return;
    if (m_topCount++ > 0)
        put(',');
    writeObject(object);
}

void MaskedJson::endArray()
{
    // A full text is already longer than the limit, so a bracket added now would be cut off by
    // text() anyway.
    if (!full())
        put(']');
}

void MaskedJson::write(const QJsonValue& value)
{
    if (full())
        return;
    switch (value.type())
    {
    case QJsonValue::Object:
        writeObject(value.toObject());
        break;
    case QJsonValue::Array:
        writeArray(value.toArray());
        break;
    case QJsonValue::String:
        writeString(value.toString());
        break;
    case QJsonValue::Bool:
        m_out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        writeNumber(value);
        break;
    default:
        m_out.append("null");
        break;
    }
}

void MaskedJson::writeNumber(const QJsonValue& value)
{
    // The common case, a whole number that Qt keeps as an integer up to
    // 2^53, is written here with all its digits; any other number is written
    // by Qt itself (its rules for large and fractional numbers).
    constexpr qint64 Exact = qint64(1) << 53;
    // The variant's type tells how Qt holds the number. A fraction arrives as a double, and its
    // rounded value in n is then ignored because the type check below sends it to Qt.
    const QVariant number = value.toVariant();
    const qint64 n = number.toLongLong();
    if (number.userType() != QMetaType::LongLong || n > Exact || n < -Exact)
    {
        // A JSON document holds an array or an object, not a bare number, so the number is
        // wrapped: 1.5 becomes "[1.5]", and dropping the first and last byte leaves "1.5".
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        m_out.append(text.constData() + 1, text.size() - 2);
        return;
    }
    // The digit loop below stops at zero and would write nothing for it.
    if (n == 0)
    {
        put('0');
        return;
    }
    // At most 17 bytes are used: 2^53 has 16 digits, plus a sign.
    char digits[24];
    int at = sizeof(digits);
    const bool negative = n < 0;
    // Negating in unsigned arithmetic avoids signed overflow; -42 gives 42.
    quint64 u = negative ? 0 - quint64(n) : quint64(n);
    // Digits come out lowest first, so the buffer is filled from its end. For -42, '2' lands at
    // index 23, '4' at 22 and '-' at 21, and the three bytes from 21 on are appended.
    while (u > 0)
    {
        digits[--at] = char('0' + u % 10);
        u /= 10;
    }
    if (negative)
        digits[--at] = '-';
    m_out.append(digits + at, int(sizeof(digits)) - at);
}

void MaskedJson::writeObject(const QJsonObject& object)
{
    put('{');
    bool first = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
    {
        if (full())
            return;
        if (!first)
            put(',');
        first = false;
        const QString key = it.key();
        writeString(key);
        put(':');
        const QJsonValue value = it.value();
        // A null secret stays "null", which shows in the log that no value was set. Any other
        // secret value is replaced whole, so an object or array under a secret key is not
        // descended into. The login code test needs the value as well as the key, which is why it
        // stays outside the cache in isSecretKey.
        if (!value.isNull() && !value.isUndefined() &&
            (isSecretKey(key) || SecretMask::isLoginCode(key, value)))
            writeString(QString::fromLatin1(SecretMask::Mask));
        else
            write(value);
    }
    if (!full())
        put('}');
}

void MaskedJson::writeArray(const QJsonArray& array)
{
    put('[');
    bool first = true;
    for (const QJsonValue& value : array)
    {
        if (full())
            return;
        if (!first)
            put(',');
        first = false;
        write(value);
    }
    if (!full())
        put(']');
}

void MaskedJson::writeString(const QString& original)
{
    // A URL's user-info is a login and password.
    const bool maybeUrl = original.contains(QLatin1Char('@')) && original.contains(QLatin1String("://"));
    // Both marks are required: "user@host" without "://" is written unchanged. Keys pass through
    // here too.
    const QString text = maybeUrl ? SecretMask::stripUrlUserInfo(original) : original;

    // Bytes gather in a small buffer and go to the text in blocks; the
    // limit is checked once per block.
    char buffer[256];
    int used = 0;
    buffer[used++] = '"';
    const QChar* c = text.constData();
    const QChar* const end = c + text.size();
    while (c != end)
    {
        if (used > int(sizeof(buffer)) - 8)
        {
            m_out.append(buffer, used);
            used = 0;
            // The string is left without its closing quote, which lies beyond the cut.
            if (full())
                return;
        }
        const ushort u = c->unicode();
        ++c;
        if (u < 0x80)
        {
            if (u >= 0x20 && u != '"' && u != '\\')
            {
                buffer[used++] = char(u);
                continue;
            }
            buffer[used++] = '\\';
            switch (u)
            {
            case '"':
                buffer[used++] = '"';
                break;
            case '\\':
                buffer[used++] = '\\';
                break;
            case '\b':
                buffer[used++] = 'b';
                break;
            case '\f':
                buffer[used++] = 'f';
                break;
            case '\n':
                buffer[used++] = 'n';
                break;
            case '\r':
                buffer[used++] = 'r';
                break;
            case '\t':
                buffer[used++] = 't';
                break;
            default:
                buffer[used++] = 'u';
                buffer[used++] = '0';
                buffer[used++] = '0';
                buffer[used++] = hexDigit(u >> 4);
                buffer[used++] = hexDigit(u & 0xf);
            }
            continue;
        }
        uint code = u;
        bool valid = true;
        if (QChar::isHighSurrogate(u))
        {
            // A pair is consumed as one character: D83D DE00 becomes U+1F600, written below as F0
            // 9F 98 80. When no low half follows, the next unit is not consumed and gets its own
            // turn.
            if (c != end && c->isLowSurrogate())
                code = QChar::surrogateToUcs4(u, (c++)->unicode());
            else
                valid = false;
        }
        else if (QChar::isLowSurrogate(u))
            valid = false;
        if (!valid)
        {
            // A lone surrogate has no UTF-8 form: a JSON escape instead.
            buffer[used++] = '\\';
            buffer[used++] = 'u';
            buffer[used++] = hexDigit((u >> 12) & 0xf);
            buffer[used++] = hexDigit((u >> 8) & 0xf);
            buffer[used++] = hexDigit((u >> 4) & 0xf);
            buffer[used++] = hexDigit(u & 0xf);
        }
        else if (code < 0x800)
        {
            // For example, U+00E9 becomes C3 A9.
            buffer[used++] = char(0xc0 | (code >> 6));
            buffer[used++] = char(0x80 | (code & 0x3f));
        }
        else if (code < 0x10000)
        {
            buffer[used++] = char(0xe0 | (code >> 12));
            buffer[used++] = char(0x80 | ((code >> 6) & 0x3f));
            buffer[used++] = char(0x80 | (code & 0x3f));
        }
        else
        {
            buffer[used++] = char(0xf0 | (code >> 18));
            buffer[used++] = char(0x80 | ((code >> 12) & 0x3f));
            buffer[used++] = char(0x80 | ((code >> 6) & 0x3f));
            buffer[used++] = char(0x80 | (code & 0x3f));
        }
    }
    buffer[used++] = '"';
    m_out.append(buffer, used);
}

bool MaskedJson::isSecretKey(const QString& key)
{
    // The rows of a list repeat the same few keys.
    auto found = m_secretKeys.constFind(key);
    // Each distinct key is judged once per writer; the answer depends on the key alone, so it
    // holds for the whole text.
    if (found == m_secretKeys.constEnd())
        found = m_secretKeys.insert(key, SecretMask::isSecretKey(key));
    return found.value();
}

QByteArray MaskedJson::text(bool* cut) const
{
    const bool over = full();
    if (cut)
        *cut = over;
    if (!over)
        return m_out;
    // The result is a plain prefix and may end inside a string or an escape, so a cut text need
    // not parse as JSON.
    int size = m_limit;
    // Never end inside a character: drop continuation bytes and their lead.
    if (size < m_out.size() && (uchar(m_out.at(size)) & 0xc0) == 0x80)
    {
        // The byte tested is the first one left out. With limit 4 and the bytes a, b, c, C3, A9,
        // index 4 holds the continuation byte A9, so size moves to 3, where the lead C3 ends the
        // loop, and "abc" is returned.
        while (size > 0 && (uchar(m_out.at(size)) & 0xc0) == 0x80)
            --size;
    }
    return m_out.left(size);
}

QByteArray MaskedJson::objectText(const QJsonObject& object, int limit, bool* cut)
{
    MaskedJson writer(limit);
    writer.write(object);
    return writer.text(cut);
}
} // namespace VexoCore
