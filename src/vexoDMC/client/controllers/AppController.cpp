/*
 * Passes requests to the media server and turns its messages into signals for QML; separately from
 * the network, it reads and writes the relay values in the server's settings file. A request
 * method returns no result: an answer, if one comes, arrives later through the router's appMessage
 * signal and is sorted by action name in processMessage.
 */
#include "vexoDMC/client/controllers/AppController.h"

#include "vexoClientController/network/HandleReceivedMessagesBase.h"
#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoCore/BootstrapBase.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"

#include <QFileInfo>
#include <QThread>

namespace ClientController
{
AppController::AppController(QQuickItem* parent) : ControllerDesktopBase(parent)
{
    m_controllerName = QStringLiteral("app");
    const QSharedPointer<ClientBase::HandleReceivedMessagesBase> router =
        clientNetwork()->handleReceivedMessages();
    // Matched by text at run time: if the signal is renamed or its parameters change, this still
    // compiles and the connection fails with only a warning. Qt treats the signal's const QString&
    // and the QString written here as the same.
    connect(router.data(), SIGNAL(appMessage(QString, SpDto)), this,
            SLOT(onMessageReceived(QString, SpDto)));
}

QString AppController::serverSettingsPath()
{
    return VexoCore::BootstrapBase::rootFolder() + "/etc/corvane.conf";
}

// Sleeping blocks the GUI thread but not the network thread, which owns the socket and can go on
// sending meanwhile.
void AppController::trShutdownServer(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trShutdownServer"), mapParams);
    // A stop the media server carries out gives no answer; a refusal does
    // (saShutdownServer).
    QThread::msleep(ShutdownSendWaitMs);
}

void AppController::trSetBaseVideoDir(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trSetBaseVideoDir"), mapParams);
}

void AppController::trGetBaseVideoDir(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trGetBaseVideoDir"), mapParams);
}

void AppController::trTestP2PAccess(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trTestP2PAccess"), mapParams);
}

QJsonObject AppController::getServerP2pData()
{
    // Both names are present in every result. A file that holds only the sign "abc" gives
    // "p2pSign" as "abc" and "p2pKey" as null.
    QJsonObject result{{"p2pSign", QJsonValue()}, {"p2pKey", QJsonValue()}};
    const QString path = serverSettingsPath();
    // Reading never creates the media server's file.
    if (!QFileInfo(path).isFile())
        return result;
    const VexoCore::SettingsSimple file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return result;
    // The invalid default tells a missing entry, which stays null, from one stored as empty text,
    // which is returned as "".
    const QVariant sign = file.value("p2pServer/user", QVariant());
    const QVariant key = file.value("p2pServer/key", QVariant());
    if (sign.isValid())
        result.insert("p2pSign", sign.toString());
    if (key.isValid())
        result.insert("p2pKey", key.toString());
    return result;
}

QJsonObject AppController::setServerP2pKey(QJsonObject mapParams)
{
    try
    {
        // Opened for this call only and closed (written) on return; the
        // settings object keeps the file owner-only.
        VexoCore::SettingsSimple file(serverSettingsPath(), QSettings::IniFormat);
        file.setValue("p2pServer/key", mapParams.value("p2pKey").toVariant().toString());
        // Forces the write now, so that the status read next covers it; otherwise the file would
        // be written only after the check.
        file.sync();
        if (file.status() != QSettings::NoError)
            VexoCore::Log::warn(m_logName, QString("%1 The media server's settings file '%2' could not be written")
                                               .arg(VEXO_LOCATION, serverSettingsPath()));
    }
    VEXO_CATCH_ALL(m_logName)
    return QJsonObject{{"result", true}};
}

bool AppController::processMessage(const QString& action, SpDto message)
{
    // The base class goes first, and an action it accepts does not reach the comparisons below.
    if (ControllerDesktopBase::processMessage(action, message))
        return true;
    const QJsonObject map = *message;
    // The two notices, srStopClient and srShowClient, are emitted without the message's content;
    // the "sa" answers carry the whole message.
    if (action == QLatin1String("srStopClient"))
        emit srStopClient();
    else if (action == QLatin1String("saSetBaseVideoDir"))
        emit saSetBaseVideoDir(map);
    else if (action == QLatin1String("saGetBaseVideoDir"))
        emit saGetBaseVideoDir(map);
    else if (action == QLatin1String("saSetKey"))
        emit saSetKey(map);
    else if (action == QLatin1String("saGetServerp2pSign"))
        emit saGetServerp2pSign(map);
    else if (action == QLatin1String("srShowClient"))
        emit srShowClient();
    else if (action == QLatin1String("saTestP2PAccess"))
        emit saTestP2PAccess(map);
    else if (action == QLatin1String("saShutdownServer"))
        emit saShutdownServer(map);
    else
        return false;
    return true;
}
} // namespace ClientController
