#pragma once
// Masks secrets before anything is logged or shown: secret values inside a
// JSON message (also in nested objects such as "wrappedMessage"), and the
// user-info part of URLs. The one place that knows which keys are secret.
// Thread: any (pure functions).
#include <QJsonObject>
#include <QString>

namespace VexoCore
{
class SecretMask
{
public:
    static constexpr const char* Mask = "***";

    // True for keys whose values are secrets ("SID", "pwd", "password",
    // "key", tokens, stream keys, proxy passwords...). Case-insensitive.
    static bool isSecretKey(const QString& key);
    // A copy of the object with every secret value replaced by "***" and
    // the user-info of URL values removed.
    static QJsonObject maskJson(const QJsonObject& object);
    // Compact JSON text of the masked object (see MaskedJson for a text
    // bounded in length).
    static QString maskedText(const QJsonObject& object);
    // The URL without its user-info part ("rtsp://u:p@h/x" -> "rtsp://h/x");
    // a text that is not a URL with a scheme is returned as it is.
    static QString stripUrlUserInfo(const QString& url);
};
} // namespace VexoCore
