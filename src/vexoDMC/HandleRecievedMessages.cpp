/*
 * Finds the signal for a controller name in a table, and runs the same lookup again for messages
 * that arrive inside a relay envelope. emitMessage is the entry point; for an envelope it calls
 * unwrapRelayed, which checks the shape, asks isTrustedRelayed about sender and key, and hands the
 * inner message back to emitMessage as if it had come directly. Nothing is remembered between
 * messages: the expected sender and key are read from the settings each time.
 */
#include "vexoDMC/HandleRecievedMessages.h"

#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QJsonObject>
#include <QStringList>

namespace VexoDesktopMediaClient
{
namespace
{
using Signal = void (HandleRecievedMessages::*)(const QString&, SpDto);

// First match wins; "tcpRelay" is handled before this table.
const QList<QPair<QString, Signal>>& routes()
{
    // Names are compared whole and with case, so "device" does not catch "deviceType". A new
    // controller needs both a signal in the class and a row here.
    static const QList<QPair<QString, Signal>> table = {
        {"device", &HandleRecievedMessages::deviceMessage},
        {"deviceRecState", &HandleRecievedMessages::deviceRecStateMessage},
        {"users", &HandleRecievedMessages::userMessage},
        {"events", &HandleRecievedMessages::eventsMessage},
        {"searchDevices", &HandleRecievedMessages::searchDevicesMessage},
        {"youtubeSettings", &HandleRecievedMessages::youtubeSettingsMessage},
        {"storageSettings", &HandleRecievedMessages::storageSettingsMessage},
        {"telegramSettings", &HandleRecievedMessages::telegramSettingsMessage},
        {"archive", &HandleRecievedMessages::archiveMessage},
        {"onlineAccessSettings", &HandleRecievedMessages::onlineAccessSettingsMessage},
        {"archivePlayer", &HandleRecievedMessages::archivePlayerMessage},
        {"devicePassword", &HandleRecievedMessages::devicePasswordMessage},
        {"moduleSystem", &HandleRecievedMessages::moduleSystemMessage},
        {"auth", &HandleRecievedMessages::authMessage},
        {"deviceType", &HandleRecievedMessages::deviceTypeMessage},
        {"app", &HandleRecievedMessages::appMessage},
        {"peersManager", &HandleRecievedMessages::peersManagerMessage},
        {"image", &HandleRecievedMessages::imageMessage},
        {"plugin", &HandleRecievedMessages::pluginMessage},
    };
    return table;
}

// The media server signs these with its own key: the client's key is the
// one that did not match.
bool isKeyErrorReply(const QString& fn)
{
    return fn == QLatin1String("auth_srKeyIsEmpty") || fn == QLatin1String("auth_srKeyIsNotMatch");
}
} // namespace

HandleRecievedMessages::HandleRecievedMessages(QObject* parent) : HandleReceivedMessagesBase(parent) {}

// A controller name without a row leaves the loop with no signal emitted.
void HandleRecievedMessages::emitMessage(QString controllerName, QString actionName, SpDto message)
{
    if (controllerName == QLatin1String("tcpRelay"))
    {
        // An inner message that is itself an envelope comes back here and must pass the checks
        // again. Each round works on a smaller object, so the recursion ends.
        unwrapRelayed(actionName, message);
        return;
    }
    for (const auto& route : routes())
    {
        if (route.first == controllerName)
        {
            emit(this->*route.second)(actionName, message);
            return;
        }
    }
}

void HandleRecievedMessages::unwrapRelayed(const QString& actionName, const SpDto& message)
{
    if (!message || actionName != QLatin1String("srRequest"))
        return;
    // Anything but an object becomes an empty one, whose empty "FN" splits into no parts and is
    // dropped by the size check below.
    const QJsonValue wrapped = message->value("wrappedMessage");
    const QJsonObject inner = wrapped.isObject() ? wrapped.toObject() : QJsonObject();
    const QString innerFn = inner.value("FN").toString();
    // "auth_srKeyIsEmpty" gives "auth" and "srKeyIsEmpty"; a second underscore between words, as
    // in "auth_sr_Key", gives three parts and the message is dropped.
    const QStringList parts = innerFn.split(QLatin1Char('_'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 2)
        return;
    if (!isTrustedRelayed(*message, innerFn))
    {
        VexoCore::Log::warn("main", QString("HandleRecievedMessages::unwrapRelayed() dropped relayed '%1': "
                                            "sender or key does not match the media server")
                                        .arg(innerFn));
        return;
    }
    // Only the inner object travels on, so receivers do not see the envelope's "senderSign" and
    // "key".
    emitMessage(parts.at(0), parts.at(1), std::make_shared<VexoCore::DTO>(inner));
}

bool HandleRecievedMessages::isTrustedRelayed(const VexoCore::DTO& outer, const QString& innerFn) const
{
    VexoCore::SettingsSimple* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
    const QString serverSign = settings->value("p2pServer/remoteUser", QString()).toString();
    const QJsonValue sender = outer.value("senderSign");
    // Without the isEmpty test, an envelope with an empty sender would equal a sign that was never
    // set.
    if (serverSign.isEmpty() || !sender.isString() || sender.toString() != serverSign)
        return false;
    // Comes after the sender test on purpose: a key error is excused from the key comparison, not
    // from naming the right sender.
    if (isKeyErrorReply(innerFn))
        return true;
    const QString keyHash =
        VexoCore::Utils::getPwdHash(settings->value("p2pServer/key", QString()).toString());
    const QJsonValue key = outer.value("key");
    return key.isString() && key.toString().compare(keyHash, Qt::CaseInsensitive) == 0;
}
} // namespace VexoDesktopMediaClient
