/*
 * Requests live video and passes the device answers and pushes on as signals. For a direct view
 * trGetSDP picks a port, records it for the device and sends the pair; the answer returns through
 * processMessage as saGetSDP. createSDPFile turns an answer's text into a file, and fileUrl gives
 * the address of a path. The port table is static, so all items of the process choose against the
 * same entries.
 */
#include "vexoDMC/client/controllers/DeviceController.h"
#include "vexoDMC/client/controllers/TileSdpFolder.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoModel/model/DeviceModel.h"

#include <QFile>
#include <QSaveFile>
#include <QUdpSocket>
#include <QUrl>

namespace ClientController
{
// Held by trGetSDP from reading s_livePorts until the request is sent, so two requests cannot
// choose from the same state of the table.
std::mutex DeviceController::s_portMutex;
QHash<QString, quint16> DeviceController::s_livePorts;

DeviceController::DeviceController(QQuickItem* parent) : ListControllerBase(parent)
{
    useSharedList(QStringLiteral("device"), []
                  { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::DeviceModel()); });
    connectRouter(SIGNAL(deviceMessage(QString, SpDto)));
}

quint16 DeviceController::chooseEvenPortPair(const QSet<quint16>& taken)
{
    // Without address sharing, a bind fails on a port that another socket holds instead of joining
    // it.
    const auto mode = QAbstractSocket::DontShareAddress;
    for (;;)
    {
        QUdpSocket socket;
        // Port 0 lets the system pick a port. After a failed bind the loop starts again with a
        // fresh socket, and it ends only with a port in hand.
        if (!socket.bind(QHostAddress::Any, 0, mode))
            continue;
        bool bound = true;
        // Draws again while the port is odd or taken: 50001 is refused, 50002 passes unless
        // another device has it.
        while (bound && ((socket.localPort() % 2) != 0 || taken.contains(socket.localPort())))
        {
            // A bound socket has to be released before it can be bound again.
            socket.abort();
            bound = socket.bind(QHostAddress::Any, 0, mode);
        }
        if (!bound)
            continue;
        const quint16 port = socket.localPort();
        socket.abort();
        {
            // Only asks that the neighbour can be taken; the result does not
            // change the choice.
            QUdpSocket neighbour;
            // The sum cannot overflow: the port is even, so it is at most 65534 and its neighbour
            // at most 65535.
            neighbour.bind(QHostAddress::Any, quint16(port + 1), mode);
            neighbour.abort();
        }
        return port;
    }
}

void DeviceController::trGetSDP(QJsonObject mapParams)
{
    std::lock_guard<std::mutex> lock(s_portMutex);
    const QString device = mapParams.value("idDevice").toVariant().toString();
    QSet<quint16> taken;
    // Only the ports of other devices are barred. The device's own last port stays eligible,
    // because the new choice replaces that entry.
    for (auto it = s_livePorts.cbegin(); it != s_livePorts.cend(); ++it)
        if (it.key() != device)
            taken.insert(it.value());
    const quint16 port = chooseEvenPortPair(taken);
    // A request without a device id still gets a port but leaves no entry, so later requests are
    // not kept off that port.
    if (!device.isEmpty())
        s_livePorts.insert(device, port);
    mapParams.insert("rtpVideoPort", int(port));
    mapParams.insert("rtcpVideoPort", int(port) + 1);
    sendAndCatch(QStringLiteral("trGetSDP"), mapParams);
}

void DeviceController::trGetSDPP2P(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trGetSDPP2P"), mapParams);
}
void DeviceController::trTest(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trTest"), mapParams);
}
void DeviceController::trSyncData(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trSyncData"), mapParams);
}
void DeviceController::trCleanUserData(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trCleanUserData"), mapParams);
}
void DeviceController::trDeviceCount(QJsonObject mapParams)
{
    sendAndCatch(QStringLiteral("trDeviceCount"), mapParams);
}
void DeviceController::trUpdate(QJsonObject mapParams)
{
    ControllerDesktopBase::trUpdate(mapParams);
}
void DeviceController::trRestartCamera(VexoCore::DTO& mapParams)
{
    sendAndCatch(QStringLiteral("trRestartCamera"), mapParams);
}

QString DeviceController::createSDPFile(QJsonObject entry)
{
    const QString content = entry.value("sdpContent").toString();
    if (content.trimmed().isEmpty())
        return QString();
    const QJsonValue idValue = entry.value("id");
    bool ok = false;
    qint64 id = 0;
    if (idValue.isDouble())
    {
        id = qint64(idValue.toDouble());
        // Converting back exposes a fraction: 7.5 is cut to 7, and 7.0 differs from 7.5, so the id
        // is refused.
        ok = double(id) == idValue.toDouble();
    }
    else if (idValue.isString())
    {
        const QString text = idValue.toString();
        // toLongLong also takes a sign or leading blanks, as in "+7" or " 7"; the first-character
        // test below refuses both.
        id = text.toLongLong(&ok);
        // Only plain decimal digits name a file.
        ok = ok && !text.isEmpty() && text.at(0).isDigit();
    }
    if (!ok || id <= 0)
    {
        VexoCore::Log::warn(m_logName, QString("%1 The live answer names no device").arg(VEXO_LOCATION));
        return QString();
    }
    const QString folder = TileSdpFolder::path();
    if (!TileSdpFolder::make())
    {
        VexoCore::Log::warn(m_logName,
                            QString("%1 The folder '%2' could not be made").arg(VEXO_LOCATION, folder));
        return QString();
    }
    const QString path = QString("%1/%2.sdp").arg(folder).arg(id);
    // Written whole under a temporary name and renamed: a reader never sees
    // a tail of an older, longer text.
    QSaveFile file(path);
    // The order counts: the write needs an open file, and the commit comes only after a write that
    // did not fail. Without a commit QSaveFile drops its temporary file and leaves an existing
    // target as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0 || !file.commit())
    {
        VexoCore::Log::warn(m_logName,
                            QString("%1 The file '%2' could not be written").arg(VEXO_LOCATION, path));
        return QString();
    }
    return path;
}

QString DeviceController::fileUrl(const QString& path) const
{
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

bool DeviceController::processMessage(const QString& action, SpDto message)
{
    // The list handling goes first; only actions it does not take are compared below.
    if (ListControllerBase::processMessage(action, message))
        return true;
    const QJsonObject map = *message;
    // Nothing in these branches compares the message with this item's own requests, so a handler
    // has to tell by the fields whether it is concerned.
    if (action == QLatin1String("srObjectsDetected"))
        emit srObjectsDetected(map);
    else if (action == QLatin1String("srFaceDetected"))
        emit srFaceDetected(map);
    else if (action == QLatin1String("srLicplateDetected"))
        emit srLicplateDetected(map);
    else if (action == QLatin1String("saGetSDP"))
        emit saGetSDP(map);
    else if (action == QLatin1String("saGetSDPP2P"))
        emit saGetSDPP2P(map);
    else if (action == QLatin1String("saTest"))
        emit saTest(map);
    else if (action == QLatin1String("saDeviceCount"))
        emit saDeviceCount(map);
    else if (action == QLatin1String("saSyncData"))
        emit saSyncData(map);
    else if (action == QLatin1String("srLiveViewEnded"))
        emit srLiveViewEnded(map);
    else
        return false;
    return true;
}
} // namespace ClientController
