/*
 * Controls archive streams by key and filters what comes back. trCreateVideo makes a key and
 * records it in m_streams; isOwnStream then consults that map before play, pause and jump requests
 * are sent, before an SDP file is written and before the create, play, pause, seek and jump
 * answers are emitted. Once saRemoveVideo or clearStreamMap has taken an entry out, its key is no
 * longer accepted.
 */
#include "vexoDMC/client/controllers/ArchivePlayerController.h"

#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoClientController/network/HandleReceivedMessagesBase.h"
#include "vexoCore/Log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

namespace ClientController
{
ArchivePlayerController::ArchivePlayerController(QQuickItem* parent) : ControllerDesktopBase(parent)
{
    m_controllerName = QStringLiteral("archivePlayer");
    const QSharedPointer<ClientBase::HandleReceivedMessagesBase> router =
        clientNetwork()->handleReceivedMessages();
    connect(router.data(), SIGNAL(archivePlayerMessage(QString, SpDto)), this,
            SLOT(onMessageReceived(QString, SpDto)));
}

bool ArchivePlayerController::isOwnStream(const QJsonValue& key) const
{
    static const QRegularExpression bracedUuid(
        "^\\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\}$");
    const QString text = key.toString();
    // Both tests must hold. A key that is not a string becomes an empty text above and fails the
    // pattern.
    return bracedUuid.match(text).hasMatch() && m_streams.contains(text);
}

void ArchivePlayerController::trCreateVideo(VexoCore::DTO& mapParams)
{
    const QString key = QUuid::createUuid().toString();
    // The parameter is a reference, so the key is written into the caller's own map as well as
    // into the request.
    mapParams.insert("streamKey", key);
    sendAndCatch(QStringLiteral("trCreateVideo"), mapParams);
    // The device id is stored with the key because getStremKeyByIDDevice searches the entries by
    // it.
    m_streams.insert(key,
                     QJsonObject{{"rstIDDevice", mapParams.value("rstIDDevice")}, {"status", "creating"}});
}

void ArchivePlayerController::trPlayVideo(VexoCore::DTO& mapParams)
{
    if (isOwnStream(mapParams.value("streamKey")))
        sendAndCatch(QStringLiteral("trPlayVideo"), mapParams);
}

void ArchivePlayerController::trPauseVideo(VexoCore::DTO& mapParams)
{
    if (isOwnStream(mapParams.value("streamKey")))
        sendAndCatch(QStringLiteral("trPauseVideo"), mapParams);
}

QJsonObject ArchivePlayerController::trJumpVideo(VexoCore::DTO& mapParams)
{
    // A copy, so the caller's map does not gain the request id.
    QJsonObject request = mapParams;
    request.insert("_requestId", QUuid::createUuid().toString());
    if (isOwnStream(request.value("streamKey")))
        sendAndCatch(QStringLiteral("trJumpVideo"), request);
    // Returned whether or not it was sent, so having an id does not prove that an answer will
    // follow.
    return request;
}

void ArchivePlayerController::trRemoveVideo(VexoCore::DTO& mapParams)
{
    // Unlike play and pause, the key is not checked here, and the entry stays in m_streams until
    // saRemoveVideo arrives.
    sendAndCatch(QStringLiteral("trRemoveVideo"), mapParams);
}

QString ArchivePlayerController::getStremKeyByIDDevice(int id) const
{
    // The map is ordered by key and the keys are random, so with two streams of one device the one
    // returned need not be the newer.
    for (auto it = m_streams.constBegin(); it != m_streams.constEnd(); ++it)
        if (it.value().value("rstIDDevice").toVariant().toInt() == id)
            return it.key();
    return QString();
}

QString ArchivePlayerController::sdpFolder()
{
    // Worked out at each call, so a change of the working directory changes the result too.
    return QDir::current().absoluteFilePath(QStringLiteral("sdp_archive"));
}

QString ArchivePlayerController::createSDPFile(QJsonObject entry)
{
    const QString sdp = entry.value("sdp").toString();
    if (sdp.trimmed().isEmpty())
        return QString();
    // The key becomes a file name: only keys this item made are taken.
    if (!isOwnStream(entry.value("streamKey")))
    {
        VexoCore::Log::error(m_logName,
                             QString("ArchivePlayerController::createSDPFile() stream key '%1' is not "
                                     "one of this player's streams")
                                 .arg(entry.value("streamKey").toString()));
        return QString();
    }
    const QString folder = sdpFolder();
    QDir().mkpath(folder);
    const QString path = QString("%1/%2.sdp").arg(folder, entry.value("streamKey").toString());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        file.write(sdp.toUtf8());
        file.flush();
        file.close();
    }
    return path;
}

bool ArchivePlayerController::processMessage(const QString& action, SpDto message)
{
    // The base class sees the message first; what it handles never reaches the branches below.
    if (ControllerDesktopBase::processMessage(action, message))
        return true;
    const QJsonObject map = *message;
    const QJsonValue key = map.value("streamKey");
    if (action == QLatin1String("saCreateVideo"))
    {
        const QJsonValue receiver = map.value("_receiver");
        // QJsonValue::toString gives an empty text for a number, so a numeric receiver is
        // converted first: 42.0 becomes "42" and can match m_objectNumber.
        const QString receiverText =
            receiver.isDouble() ? QString::number(qint64(receiver.toDouble())) : receiver.toString();
        if (receiverText == m_objectNumber && map.value("status").toString() == QLatin1String("OK") &&
            isOwnStream(key))
            emit saCreateVideo(map);
    }
    else if (action == QLatin1String("saPlayVideo") || action == QLatin1String("saPauseVideo") ||
             action == QLatin1String("saSeekVideo"))
    {
        if (isOwnStream(key))
        {
            if (action == QLatin1String("saPlayVideo"))
                emit saPlayVideo(map);
            else if (action == QLatin1String("saPauseVideo"))
                emit saPauseVideo(map);
            else
                emit saSeekVideo(map);
        }
    }
    else if (action == QLatin1String("saRemoveVideo"))
    {
        // Emitted before the entry goes, so directly connected handlers can still look the stream
        // up. Removing a key that is not in the map has no effect.
        emit saRemoveVideo(map);
        m_streams.remove(key.toString());
    }
    else if (action == QLatin1String("srPosition"))
        emit srPosition(map);
    else if (action == QLatin1String("saJumpVideo"))
    {
        if (isOwnStream(key))
            emit saJumpVideo(map);
    }
    else if (action == QLatin1String("srNewSDP"))
        emit srNewSDP(map);
    else
        return false;
    // Also reached when a known action was filtered out: recognised counts as handled, even if no
    // signal was emitted.
    return true;
}
} // namespace ClientController
