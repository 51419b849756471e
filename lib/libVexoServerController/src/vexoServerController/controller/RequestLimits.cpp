/*
 * Checks the texts of a request by walking its values recursively, choosing the bound of each text
 * by the key it stands under and stopping at the first one that is too long. Values that are not
 * texts pass, as long as they are not nested too deeply.
 */
#include "vexoServerController/controller/RequestLimits.h"

#include "vexoCore/SettingsSimple.h"

#include <QJsonArray>

namespace ServerController
{
namespace
{
// UTF-8 length of the text, without a copy for texts short enough anyway.
bool utf8Within(const QString& text, qint64 bound)
{
    if (text.size() > bound)
        return false; // every character takes at least one byte
    // With a bound of 4096, 1365 units (at most 4095 bytes) pass here, while 1366 need the real
    // count.
    if (text.size() * 3 <= bound)
        return true; // at most three bytes per UTF-16 unit
    return text.toUtf8().size() <= bound;
}

// Bounds the recursion: a value nested deeper than this is refused, whatever it holds.
constexpr int MaxDepth = 64;
} // namespace

qint64 RequestLimits::maxTextBytes()
{
    return VexoCore::SettingsSimple::positiveNumber(QStringLiteral("limits/maxTextBytes"),
                                                    DefaultMaxTextBytes);
}

qint64 RequestLimits::maxPhotoBytes()
{
    return VexoCore::SettingsSimple::positiveNumber(QStringLiteral("limits/maxPhotoBytes"),
                                                    DefaultMaxPhotoBytes);
}

qint64 RequestLimits::maxPhotoSide()
{
    return VexoCore::SettingsSimple::positiveNumber(QStringLiteral("limits/maxPhotoSide"),
                                                    DefaultMaxPhotoSide);
}

bool RequestLimits::textsWithinBounds(const QJsonObject& values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (!withinBounds(it.key(), it.value(), 0))
            return false;
    return true;
}

bool RequestLimits::withinBounds(const QString& key, const QJsonValue& value, int depth)
{
    if (depth > MaxDepth)
        return false;
    // For a photo limit of 16777216 bytes the text may take 5592406 * 4 + 4 = 22369628 bytes.
    if (value.isString())
    {
        // Base64 holds three bytes in four characters (ASCII).
        const qint64 bound =
            key == QLatin1String("base64") ? (maxPhotoBytes() + 2) / 3 * 4 + 4 : maxTextBytes();
        return utf8Within(value.toString(), bound);
    }
    if (value.isObject())
    {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            if (!withinBounds(it.key(), it.value(), depth + 1))
                return false;
    }
    // Items are checked under the array's own key, so texts in a "base64" array get the photo
    // bound too.
    if (value.isArray())
        for (const QJsonValue& item : value.toArray())
            if (!withinBounds(key, item, depth + 1))
                return false;
    return true;
}
} // namespace ServerController
