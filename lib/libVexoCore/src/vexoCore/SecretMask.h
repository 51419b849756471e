#pragma once
// Masks secrets before anything is logged or shown: secret values inside a
// JSON message (also in nested objects such as "wrappedMessage"), and the
// user-info part of URLs. The one place that knows which keys and values are
// secret.
// Thread: any (pure functions).
#include <QJsonObject>
#include <QJsonValue>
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
    // True when the value under the key must not be shown: a non-null value
    // of a secret key, or a login code ("code" holding non-empty text, the
    // code a user types to link an account). Codes given as numbers (refusal
    // codes, device type codes) are not secret.
    static bool isSecretValue(const QString& key, const QJsonValue& value);
    // The login-code half of isSecretValue (cheap: one length check for
    // other keys).
    static bool isLoginCode(const QString& key, const QJsonValue& value);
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
