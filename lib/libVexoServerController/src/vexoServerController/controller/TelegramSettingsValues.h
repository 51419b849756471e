#pragma once
// Checks of the values a client may store in its Telegram settings: the
// phone number handed to the helper program and the proxy host, port and
// protocol written into the helper's proxy file. An empty text (and a port
// of 0, empty or null) means "none" and is accepted. Static only; any thread.
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace ServerController
{
class TelegramSettingsValues
{
public:
    // Digits with an optional leading "+", once blanks, "-" and brackets are removed.
    static bool isValidPhone(const QJsonValue& value);
    // The phone as the helper program gets it: blanks, "-" and brackets removed.
    static QString normalisedPhone(const QString& phone);
    // A group name the helper program gets as an argument: anything but a
    // text that begins with "-" after blanks (it would read as an option).
    static bool isValidGroupName(const QJsonValue& value);
    // A host name (letters, digits and "-" in dot-separated labels) or an IP address.
    static bool isValidProxyHost(const QJsonValue& value);
    // A whole number 0-65535, as a number or a text of digits.
    static bool isValidProxyPort(const QJsonValue& value);
    // One of the helper's proxy kinds: SOCKS5, HTTP or MTPROTO (any letter case).
    static bool isValidProxyProtocol(const QJsonValue& value);

    // True when no argument begins with "-", blanks before it not counted: a
    // helper program would read such a value as one of its options.
    static bool areSafeHelperArguments(const QStringList& args);
    // Whether the value, once its blanks at both ends are trimmed, begins with "-".
    static bool readsAsOption(const QString& value);

    // Whether every one of these keys that values holds is valid.
    static bool areValid(const QJsonObject& values);

    // The port as the integer column stores it: a text of digits as its
    // number, the empty text as 0; any other value as it is.
    static QJsonValue columnPort(const QJsonValue& value);
};
} // namespace ServerController
