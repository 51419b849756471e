/*
 * Sends sign-in and sign-up requests and turns the router's answers into signals, keeping a device
 * token per server and sign on the way. trAuth works out the settings key, remembers it in
 * m_tokenKey and sends the token stored there. When saAuth arrives, processMessage stores the new
 * token under that remembered key, so trAuth has to come before the answer.
 */
#include "vexoClientController/controller/AuthControllerBase.h"

#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace ClientController
{
AuthControllerBase::AuthControllerBase(QObject* parent) : ControllerConsoleBase(parent)
{
    m_controllerName = "auth";
    listenToRouter(SIGNAL(authMessage(const QString&, SpDto)));
}

namespace
{
const QString TokenKey = QStringLiteral("deviceToken");
} // namespace

QString AuthControllerBase::tokenSettingKey(const QString& server, const QString& sign)
{
    // Any server text and sign make one plain key.
    const QByteArray digest =
        QCryptographicHash::hash((server + QLatin1Char('\n') + sign).toUtf8(), QCryptographicHash::Sha256);
    // The first 40 of the digest's 64 hex digits are kept, so each key has 53 characters with its
    // prefix, and slashes or colons in the input cannot split it into settings groups.
    return QStringLiteral("deviceTokens/") + QString::fromLatin1(digest.toHex().left(40));
}

void AuthControllerBase::trAuth(QJsonObject mapParams)
{
    // Cleared first, so that without a network or settings the answer's token is not stored under
    // the key of an earlier sign-in.
    m_tokenKey.clear();
    const auto network = clientNetwork();
    const auto& settings = SpSingleton<VexoCore::SettingsSimple>::handle();
    if (!network.isNull() && !settings.isNull())
    {
        const QString server = QString("%1:%2")
                                   .arg(network->paramsValue("host").toString())
                                   .arg(network->paramsValue("port").toUInt());
        // The key uses the host and port of the network object, not of mapParams; host "localhost"
        // and port 8080 give "localhost:8080".
        m_tokenKey = tokenSettingKey(server, mapParams.value("sign").toString());
        // Sent empty while none is kept: the server then gives one.
        mapParams.insert(TokenKey, settings->value(m_tokenKey, QString()).toString());
    }
    sendAction("trAuth", mapParams);
}

void AuthControllerBase::trSignup(QJsonObject mapParams)
{
    sendAction("trSignup", mapParams);
}

bool AuthControllerBase::processMessage(const QString& action, SpDto message)
{
    if (ControllerConsoleBase::processMessage(action, message))
        return true;
    // A null message becomes an empty object, so the signals below are still emitted, with an
    // empty map.
    const QJsonObject map = message ? static_cast<const QJsonObject&>(*message) : QJsonObject();
    if (action == QLatin1String("saFailed"))
        emit saFailed(map);
    else if (action == QLatin1String("saAuth"))
    {
        // A right sign-in's token is kept for the next one.
        static const QRegularExpression tokenForm(QStringLiteral("^[0-9a-f]{64}$"));
        const QString token = map.value(TokenKey).toString();
        const auto& settings = SpSingleton<VexoCore::SettingsSimple>::handle();
        // A failed sign-in, or a token of another form, such as 63 digits or uppercase hex, leaves
        // the stored token as it was.
        if (map.value("RES").toBool() && !m_tokenKey.isEmpty() && !settings.isNull() &&
            tokenForm.match(token).hasMatch())
            settings->setValue(m_tokenKey, token);
        // Emitted whether or not sign-in succeeded, and after the store, so a directly connected
        // receiver already finds the new token in the settings.
        emit saAuth(map);
    }
    else if (action == QLatin1String("saSignup"))
        emit saSignup(map);
    else if (action == QLatin1String("srKeyIsNotMatch"))
        emit srKeyIsNotMatch(map);
    else if (action == QLatin1String("srKeyIsEmpty"))
        emit srKeyIsEmpty(map);
    else
        return false;
    return true;
}

QString AuthControllerBase::passwordHash(const QString& password) const
{
    return VexoCore::Utils::getPwdHash(password);
}
} // namespace ClientController
