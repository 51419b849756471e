#include "vexoCore/SecretMask.h"

#include "vexoCore/MaskedJson.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace VexoCore
{
namespace
{
QJsonValue maskValue(const QJsonValue& value);

// scheme://user[:password]@authority/rest, split at the last '@' of the
// authority part.
struct UrlParts
{
    bool valid = false;
    QString scheme; // with "://"
    QString user;
    bool hasPassword = false;
    QString password;
    QString hostPort;
    QString rest; // path, query and fragment
};

UrlParts splitUrl(const QString& url)
{
    static const QRegularExpression re(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)([^/?#]*)@([^/?#@]*)(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    UrlParts parts;
    const QRegularExpressionMatch m = re.match(url);
    if (!m.hasMatch())
        return parts;
    parts.valid = true;
    parts.scheme = m.captured(1);
    const QString userInfo = m.captured(2);
    const int colon = userInfo.indexOf(QLatin1Char(':'));
    parts.user = colon < 0 ? userInfo : userInfo.left(colon);
    parts.hasPassword = colon >= 0;
    parts.password = colon < 0 ? QString() : userInfo.mid(colon + 1);
    parts.hostPort = m.captured(3);
    parts.rest = m.captured(4);
    return parts;
}

QString joinUrl(const UrlParts& parts, const QString& password)
{
    return parts.scheme + parts.user + QLatin1Char(':') + password + QLatin1Char('@') + parts.hostPort +
           parts.rest;
}

QJsonValue maskUrlPasswordsIn(const QJsonValue& value)
{
    if (value.isString())
        return SecretMask::maskUrlPassword(value.toString());
    if (value.isObject())
        return SecretMask::maskUrlPasswords(value.toObject());
    if (value.isArray())
    {
        QJsonArray result;
        for (const QJsonValue& v : value.toArray())
            result.append(maskUrlPasswordsIn(v));
        return result;
    }
    return value;
}

QJsonArray maskArray(const QJsonArray& array)
{
    QJsonArray result;
    for (const QJsonValue& v : array)
        result.append(maskValue(v));
    return result;
}

QJsonValue maskValue(const QJsonValue& value)
{
    if (value.isObject())
        return SecretMask::maskJson(value.toObject());
    if (value.isArray())
        return maskArray(value.toArray());
    if (value.isString())
    {
        const QString text = value.toString();
        if (text.contains(QLatin1Char('@')) && text.contains(QLatin1String("://")))
            return SecretMask::stripUrlUserInfo(text);
    }
    return value;
}
} // namespace

bool SecretMask::isSecretKey(const QString& key)
{
    // Case-insensitive comparisons without a lower-case copy: every key of
    // every logged message passes here.
    static const QLatin1String exact[] = {QLatin1String("sid"),
                                          QLatin1String("key"),
                                          QLatin1String("streamkey"),
                                          QLatin1String("proxypass"),
                                          QLatin1String("access_token"),
                                          QLatin1String("refresh_token"),
                                          QLatin1String("token"),
                                          QLatin1String("secret"),
                                          QLatin1String("passwd"),
                                          QLatin1String("pwd"),
                                          QLatin1String("initialpwdhash"),
                                          QLatin1String("password")};
    for (const QLatin1String& name : exact)
    {
        if (key.size() == name.size() && key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return key.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("token"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("secret"), Qt::CaseInsensitive) ||
           key.endsWith(QLatin1String("pwd"), Qt::CaseInsensitive) ||
           key.endsWith(QLatin1String("pass"), Qt::CaseInsensitive);
}

bool SecretMask::isLoginCode(const QString& key, const QJsonValue& value)
{
    static const QLatin1String code("code");
    return key.size() == code.size() && value.isString() && key.compare(code, Qt::CaseInsensitive) == 0 &&
           !value.toString().isEmpty();
}

bool SecretMask::isSecretValue(const QString& key, const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return false;
    return isLoginCode(key, value) || isSecretKey(key);
}

QJsonObject SecretMask::maskJson(const QJsonObject& object)
{
    QJsonObject result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
    {
        if (isSecretValue(it.key(), it.value()))
            result.insert(it.key(), QString::fromLatin1(Mask));
        else
            result.insert(it.key(), maskValue(it.value()));
    }
    return result;
}

QString SecretMask::maskedText(const QJsonObject& object)
{
    return QString::fromUtf8(MaskedJson::objectText(object));
}

QString SecretMask::stripUrlUserInfo(const QString& url)
{
    // scheme://userinfo@rest -> scheme://rest ; userinfo ends at the last '@'
    // before the first '/' after the authority start.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)([^/?#]*@)(.*)$"));
    const QRegularExpressionMatch m = re.match(url);
    if (!m.hasMatch())
        return url;
    return m.captured(1) + m.captured(3);
}
QString SecretMask::maskUrlPassword(const QString& url)
{
    // Cheap for the texts that are no URL with user-info.
    if (!url.contains(QLatin1Char('@')) || !url.contains(QLatin1String("://")))
        return url;
    const UrlParts parts = splitUrl(url);
    if (!parts.valid || !parts.hasPassword || parts.password.isEmpty())
        return url;
    return joinUrl(parts, QString::fromLatin1(Mask));
}

QJsonObject SecretMask::maskUrlPasswords(const QJsonObject& object)
{
    QJsonObject result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        result.insert(it.key(), maskUrlPasswordsIn(it.value()));
    return result;
}

bool SecretMask::hasMaskedUrlPassword(const QString& url)
{
    const UrlParts parts = splitUrl(url);
    return parts.valid && parts.hasPassword && parts.password == QLatin1String(Mask);
}

bool SecretMask::restoreUrlPassword(const QString& sent, const QString& stored, QString* restored)
{
    const UrlParts to = splitUrl(sent);
    const UrlParts from = splitUrl(stored);
    if (!to.valid || !from.valid || !from.hasPassword)
        return false;
    if (to.scheme.compare(from.scheme, Qt::CaseInsensitive) != 0 || to.user != from.user ||
        to.hostPort.compare(from.hostPort, Qt::CaseInsensitive) != 0)
        return false;
    *restored = joinUrl(to, from.password);
    return true;
}
} // namespace VexoCore
