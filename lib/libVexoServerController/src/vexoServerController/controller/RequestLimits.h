#pragma once
// Bounds on what one request may make the server store or decode: the length
// of each text value a client creates or updates (names, addresses, captions:
// "limits/maxTextBytes", UTF-8 bytes), the size of an uploaded photo
// ("limits/maxPhotoBytes", the file's bytes; its Base64 text is bounded
// accordingly) and the photo's dimensions ("limits/maxPhotoSide", pixels per
// side). Each setting is read at each use with the default below and is
// never written. Static only; any thread.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace ServerController
{
class RequestLimits
{
public:
    static constexpr qint64 DefaultMaxTextBytes = 4096;
    static constexpr qint64 DefaultMaxPhotoBytes = 16 * 1024 * 1024;
    static constexpr qint64 DefaultMaxPhotoSide = 4096;

    static qint64 maxTextBytes();
    static qint64 maxPhotoBytes();
    static qint64 maxPhotoSide();

    // True when every text in the "values" of a create or update keeps within
    // its bound (nested objects and arrays included); "base64", the uploaded
    // photo, is bounded by the photo size instead.
    static bool textsWithinBounds(const QJsonObject& values);

private:
    static bool withinBounds(const QString& key, const QJsonValue& value, int depth);
};
} // namespace ServerController
