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
    // The URL with the password of its user-info replaced by the mask
    // ("rtsp://u:p@h/x" -> "rtsp://u:***@h/x"); a URL without a password
    // (or a text that is no URL) is returned as it is.
    static QString maskUrlPassword(const QString& url);
    // A copy of the object in which every text value that is a URL carries
    // its password masked (maskUrlPassword), in nested objects and arrays too.
    static QJsonObject maskUrlPasswords(const QJsonObject& object);
    // True when the URL's user-info holds the mask as its password.
    static bool hasMaskedUrlPassword(const QString& url);
    // A URL sent back with its password masked, given the stored URL: the
    // stored password in place of the mask when both name the same scheme,
    // user, host and port; false (and *restored untouched) when they do not
    // or the stored URL holds no password, so that a kept password never
    // goes to another place than the one it was stored for.
    static bool restoreUrlPassword(const QString& sent, const QString& stored, QString* restored);
};
} // namespace VexoCore
