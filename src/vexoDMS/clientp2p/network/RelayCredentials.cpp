/*
 * Steers the relay link by the values in the shared settings store. connectionSetUp names the
 * action to fire once connected and asks for a connection; signIn or signUp then sends the stored
 * or the new identity. storeCredentials and forgetCredentials change the store and run
 * connectionSetUp again, so each round chooses by the new values.
 */
#include "vexoDMS/clientp2p/network/RelayCredentials.h"

#include "vexoClientController/controller/AuthControllerBase.h"
#include "vexoClientController/network/ClientNetworkSimple.h"

#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/singleton/SpSingleton.h"

namespace VexoServerMediaClientP2P
{
namespace
{
VexoCore::SettingsSimple* settings()
{
    return SpSingleton<VexoCore::SettingsSimple>::instance();
}

QString setting(const QString& key)
{
    return settings()->value(key, QVariant()).toString();
}
} // namespace

void RelayCredentials::connectionSetUp(ClientBase::ClientNetworkSimple* link)
{
    const QString host = setting("p2pServer/ip");
    const QVariant port = settings()->value("p2pServer/port", QVariant());
    // Both values must be non-empty: a stored user with an empty pwd leads to a sign-up, just as
    // if neither were stored.
    const bool complete = !setting("p2pServer/user").isEmpty() && !setting("p2pServer/pwd").isEmpty();
    link->setDefaultActionAfterConnected(complete ? "fireTrAuth" : "fireTrSignUp");
    // Cleared before the connection is requested, so a flag left from the previous connection does
    // not carry over into the new one.
    link->setIsWrapMessageForP2P(false);
    link->setParam("host", host);
    link->setParam("port", port);
    emit link->makeConnectionSignal();
}

void RelayCredentials::signIn(ClientController::AuthControllerBase* auth)
{
    auth->trAuth(QJsonObject{{"sign", setting("p2pServer/user")}, {"SID", setting("p2pServer/pwd")}});
}

void RelayCredentials::signUp(ClientController::AuthControllerBase* auth)
{
    auth->trSignup(QJsonObject{{"values", QJsonObject{{"peerType", 0}}}});
}

void RelayCredentials::enterWrappedMode(ClientBase::ClientNetworkSimple* link, const QJsonObject& answer)
{
    // A missing or non-boolean "RES" reads as false, and the flag then stays as it was.
    if (answer.value("RES").toBool())
        link->setIsWrapMessageForP2P(true);
}

void RelayCredentials::storeCredentials(ClientBase::ClientNetworkSimple* link, const QJsonObject& answer)
{
    emit link->closeConnectionSignal();
    const QJsonObject entry = answer.value("entry").toObject();
    settings()->setValue("p2pServer/user", entry.value("sign").toVariant());
    settings()->setValue("p2pServer/pwd", entry.value("pwd").toVariant());
    // Every sign-up makes a new relay key (system random generator).
    settings()->setValue("p2pServer/key", VexoCore::Utils::randomString(KeyLength));
    // Writes the three values out now, so that the status read below covers this write.
    settings()->sync();
    // Shortened to 64 characters for the log line only; the full sign is already stored.
    const QString sign = entry.value("sign").toString().left(64);
    const QSettings::Status status = settings()->status();
    if (status == QSettings::NoError)
        VexoCore::Log::info(
            link->logName(),
            QString("Signed up at the relay server as '%1'; its credentials and a new relay key "
                    "are stored")
                .arg(sign));
    else
        VexoCore::Log::warn(link->logName(),
                            QString("Signed up at the relay server as '%1', but the settings "
                                    "file could not be written (status %2)")
                                .arg(sign)
                                .arg(status));
    // Must come after the setValue calls, because it reads user and pwd back from the settings to
    // choose the next action.
    connectionSetUp(link);
}

void RelayCredentials::forgetCredentials(ClientBase::ClientNetworkSimple* link)
{
    emit link->closeConnectionSignal();
    // An empty string is enough to forget a value, since connectionSetUp tests isEmpty(). The
    // relay key stays until a sign-up replaces it.
    settings()->setValue("p2pServer/user", QString());
    settings()->setValue("p2pServer/pwd", QString());
    settings()->sync();
    VexoCore::Log::info(link->logName(),
                        QString("The relay server refused the stored credentials; they are forgotten"));
    connectionSetUp(link);
}

void RelayCredentials::replyToSender(ClientBase::ClientNetworkSimple* link, const SpDto& params,
                                     const QString& fn)
{
    // The target is set on the link before the emit. Without params it becomes an invalid
    // QVariant, which also replaces the sign of an earlier reply.
    link->setRemoteSign(params ? params->value("remoteSign").toVariant() : QVariant());
    emit link->sendMessageSignal(VexoCore::DTO::makeShared(VexoCore::DTO{{"FN", fn}}), false, true);
}
} // namespace VexoServerMediaClientP2P
