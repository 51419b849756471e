// Fuzz target of the core's parse routine for JSON from outside the process.
// Qt's parser leaks what it built for a repeated member name, and the leak
// checker watches every run: a text with a repeated name that slipped past the
// routine's scan shows up as a leak. A text that the routine accepts must come
// out of Qt again with the same content once written back. Qt keeps an
// integer that fits 64 bits exactly but writes every number as a double
// (shortest form), so an integer beyond 2^53 comes back rounded to the
// nearest double: numbers are compared as the doubles Qt writes. Member names
// holding NUL or other control characters are kept whole and written escaped.
#include "vexoCore/JsonText.h"

#include <QJsonDocument>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <cstdlib>

using VexoCore::JsonText;

namespace
{
// The content as Qt writes it: every number as a double.
QVariant asWritten(const QVariant& value)
{
    switch (value.userType())
    {
    case QMetaType::QVariantMap:
    {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = asWritten(it.value());
        return map;
    }
    case QMetaType::QVariantList:
    {
        QVariantList list = value.toList();
        for (QVariant& element : list)
            element = asWritten(element);
        return list;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return QVariant(value.toDouble());
    default:
        return value;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    QString error;
    const QJsonDocument document = JsonText::parse(text, &error);
    if (document.isNull())
    {
        if (error.isEmpty())
            abort(); // a refusal always says why
        return 0;
    }
    if (!error.isEmpty())
        abort();
    const QByteArray written = document.toJson(QJsonDocument::Compact);
    QString again;
    const QJsonDocument reread = JsonText::parse(written, &again);
    // Qt's own output parses back to the same content (compared as variants:
    // Qt's member order is not stable for some names with surrogates).
    if (asWritten(reread.toVariant()) != asWritten(document.toVariant()))
        abort();
    return 0;
}
