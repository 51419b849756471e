/*
 * Decides whether the phone, group name and proxy values of a settings request can be accepted,
 * and brings phone and port into the form in which they are used. areValid is the entry for a
 * whole "values" object and hands each key it finds to the check for that key. The port check and
 * columnPort share portNumber, so a text that passes as a port is also one that can be turned into
 * a number. Nothing is kept between calls except constant patterns and lists, built on first use.
 */
#include "vexoServerController/controller/TelegramSettingsValues.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace ServerController
{
namespace
{
constexpr int MaxHostLength = 253;
constexpr int MaxPort = 65535;

bool isEmptyText(const QJsonValue& value)
{
    return value.isString() && value.toString().isEmpty();
}

// The port's number; -1 for a value that is no port.
int portNumber(const QJsonValue& value)
{
    // A JSON number arrives as a double, so 1080.0 gives 1080, while 1080.5, -1 and 70000 give -1.
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (value.isDouble())
    {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number) && number >= 0 && number <= MaxPort)
            return static_cast<int>(number);
        return -1;
    }
    if (value.isString())
    {
        // Five digits at most keep toInt from overflowing, but the range still needs its own test:
        // "99999" matches and is then refused as above 65535.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        const QString text = value.toString();
        if (!digits.match(text).hasMatch())
            return -1;
        const int number = text.toInt();
        return number <= MaxPort ? number : -1;
    }
    return -1;
}
} // namespace

bool TelegramSettingsValues::isValidPhone(const QJsonValue& value)
{
    if (!value.isString())
        return false;
    if (value.toString().isEmpty())
        return true;
    // Matched after the separators are gone: "+49 (30) 12-34" becomes "+49301234" and passes. A
    // text of separators alone becomes empty and fails, since one digit is required.
    static const QRegularExpression number(QStringLiteral("^\\+?[0-9]+$"));
    return number.match(normalisedPhone(value.toString())).hasMatch();
}

QString TelegramSettingsValues::normalisedPhone(const QString& phone)
{
    static const QRegularExpression separators(QStringLiteral("[\\s\\-()\\[\\]]"));
    return QString(phone).remove(separators);
}

bool TelegramSettingsValues::isValidGroupName(const QJsonValue& value)
{
    return value.isString() && !readsAsOption(value.toString());
}

bool TelegramSettingsValues::areSafeHelperArguments(const QStringList& args)
{
    for (const QString& arg : args)
        if (readsAsOption(arg))
            return false;
    return true;
}

bool TelegramSettingsValues::readsAsOption(const QString& value)
{
    // Blanks before the "-" do not make it safe: they may be trimmed on the way.
    return value.trimmed().startsWith(QLatin1Char('-'));
}

bool TelegramSettingsValues::isValidProxyHost(const QJsonValue& value)
{
    if (!value.isString())
        return false;
    const QString host = value.toString();
    if (host.isEmpty())
        return true;
    // Comes before the label test because an IPv6 address holds colons, which no label may
    // contain.
    if (!QHostAddress(host).isNull())
        return true;
    if (host.size() > MaxHostLength)
        return false;
    // One label has 1 to 63 characters (1 + 61 + 1) and neither starts nor ends with "-". An empty
    // label fails too, so "a..b" and "host." are refused.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    for (const QString& part : host.split(QLatin1Char('.')))
        if (!label.match(part).hasMatch())
            return false;
    return true;
}

bool TelegramSettingsValues::isValidProxyPort(const QJsonValue& value)
{
    return value.isNull() || isEmptyText(value) || portNumber(value) >= 0;
}

bool TelegramSettingsValues::isValidProxyProtocol(const QJsonValue& value)
{
    if (!value.isString())
        return false;
    static const QStringList kinds{"socks5", "http", "mtproto"};
    const QString protocol = value.toString();
    return protocol.isEmpty() || kinds.contains(protocol.toLower());
}

bool TelegramSettingsValues::areValid(const QJsonObject& values)
{
    // An absent key must be skipped first: value() would give undefined for it, which these checks
    // refuse, and a request that changes only some of the settings would fail.
    return (!values.contains("phone") || isValidPhone(values.value("phone"))) &&
           (!values.contains("groupName") || isValidGroupName(values.value("groupName"))) &&
           (!values.contains("ip") || isValidProxyHost(values.value("ip"))) &&
           (!values.contains("port") || isValidProxyPort(values.value("port"))) &&
           (!values.contains("protocol") || isValidProxyProtocol(values.value("protocol")));
}

QJsonValue TelegramSettingsValues::columnPort(const QJsonValue& value)
{
    if (isEmptyText(value))
        return 0;
    // "1080" becomes 1080. A text that is no port comes back unchanged, so callers have to check
    // with isValidProxyPort first.
    if (value.isString() && portNumber(value) >= 0)
        return portNumber(value);
    return value;
}
} // namespace ServerController
