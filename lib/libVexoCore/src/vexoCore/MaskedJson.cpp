#include "vexoCore/MaskedJson.h"

#include "vexoCore/SecretMask.h"

#include <QLocale>
#include <cmath>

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
    if (limit >= 0)
        m_out.reserve(limit + 16);
}

void MaskedJson::beginArray()
{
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
    {
        const double d = value.toDouble();
        if (std::isfinite(d))
            m_out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        else
            m_out.append("null");
        break;
    }
    default:
        m_out.append("null");
        break;
    }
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
        writeString(it.key());
        put(':');
        const QJsonValue value = it.value();
        if (SecretMask::isSecretKey(it.key()) && !value.isNull() && !value.isUndefined())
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
    const QString text = maybeUrl ? SecretMask::stripUrlUserInfo(original) : original;

    put('"');
    const QChar* c = text.constData();
    const QChar* const end = c + text.size();
    while (c != end)
    {
        if (full())
            return;
        const ushort u = c->unicode();
        ++c;
        if (u < 0x80)
        {
            if (u >= 0x20 && u != '"' && u != '\\')
            {
                put(char(u));
                continue;
            }
            put('\\');
            switch (u)
            {
            case '"':
                put('"');
                break;
            case '\\':
                put('\\');
                break;
            case '\b':
                put('b');
                break;
            case '\f':
                put('f');
                break;
            case '\n':
                put('n');
                break;
            case '\r':
                put('r');
                break;
            case '\t':
                put('t');
                break;
            default:
                m_out.append("u00");
                put(hexDigit(u >> 4));
                put(hexDigit(u & 0xf));
            }
            continue;
        }
        uint code = u;
        bool valid = true;
        if (QChar::isHighSurrogate(u))
        {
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
            m_out.append("\\u");
            put(hexDigit((u >> 12) & 0xf));
            put(hexDigit((u >> 8) & 0xf));
            put(hexDigit((u >> 4) & 0xf));
            put(hexDigit(u & 0xf));
        }
        else if (code < 0x800)
        {
            put(char(0xc0 | (code >> 6)));
            put(char(0x80 | (code & 0x3f)));
        }
        else if (code < 0x10000)
        {
            put(char(0xe0 | (code >> 12)));
            put(char(0x80 | ((code >> 6) & 0x3f)));
            put(char(0x80 | (code & 0x3f)));
        }
        else
        {
            put(char(0xf0 | (code >> 18)));
            put(char(0x80 | ((code >> 12) & 0x3f)));
            put(char(0x80 | ((code >> 6) & 0x3f)));
            put(char(0x80 | (code & 0x3f)));
        }
    }
    if (!full())
        put('"');
}

QByteArray MaskedJson::text(bool* cut) const
{
    const bool over = full();
    if (cut)
        *cut = over;
    if (!over)
        return m_out;
    int size = m_limit;
    // Never end inside a character: drop continuation bytes and their lead.
    if (size < m_out.size() && (uchar(m_out.at(size)) & 0xc0) == 0x80)
    {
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
