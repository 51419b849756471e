#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerManagerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QTcpSocket>

VexoTcpServerBase::VexoTcpServerBase() : VexoCore::TcpServerBase(nullptr) {}

VexoTcpServerBase::~VexoTcpServerBase()
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_registry.clear();
    m_manager.reset();
}

void VexoTcpServerBase::addVexoConnection(VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection)
{
    const QString key = connection->sign().toString(); // throws for a null pointer
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_registry.insert(key, connection);
}

VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>
VexoTcpServerBase::baseVexoConnection(const QVariant& sign) const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    return m_registry.value(sign.toString());
}

bool VexoTcpServerBase::containsVexoConnection(QVariant sign) const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    return m_registry.contains(sign.toString());
}

void VexoTcpServerBase::removeVexoConnection(const QVariant& sign)
{
    VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> removed;
    std::lock_guard<std::mutex> lock(m_registryMutex);
    removed = m_registry.take(sign.toString());
}

void VexoTcpServerBase::removeVexoConnection(const QVariant& sign, const VexoTcpPeerConnectionBase* owner)
{
    VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> removed;
    std::lock_guard<std::mutex> lock(m_registryMutex);
    auto it = m_registry.find(sign.toString());
    if (it != m_registry.end() && it.value().QSharedPointer<VexoTcpPeerConnectionBase>::data() == owner)
    {
        removed = it.value();
        m_registry.erase(it);
    }
}

QList<QVariant> VexoTcpServerBase::signs() const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    QList<QVariant> result;
    for (auto it = m_registry.cbegin(); it != m_registry.cend(); ++it)
        result.append(it.value()->sign());
    return result;
}

void VexoTcpServerBase::sendBroadcastMessage(SpDto dto, bool block4write)
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (auto& connection : m_registry)
        emit connection->sendMessageSignal(dto, block4write);
}

void VexoTcpServerBase::sendBroadcastMessage(QList<SpDto>& lstDto, bool block4write)
{
    if (lstDto.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (auto& connection : m_registry)
        emit connection->sendMessageSignal(lstDto, block4write);
}

void VexoTcpServerBase::setSpVexoTcpServerManagerBase(
    VexoCore::SharedPointerEx<VexoTcpServerManagerBase> manager)
{
    m_manager = manager;
    setSpTcpServerManagerBase(manager.template staticCast<VexoCore::TcpServerManagerBase>());
}

VexoCore::SharedPointerEx<VexoTcpServerManagerBase> VexoTcpServerBase::spVexoTcpServerManagerBase() const
{
    return m_manager;
}

void VexoTcpServerBase::acceptConnection(qintptr socketDescriptor,
                                         VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection)
{
    try
    {
        connection->setVexoTcpServerBase(m_manager->spVexoTcpServerBase());
        VexoCore::SharedPointerEx<QTcpSocket> socket(new QTcpSocket());
        if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState,
                                         QIODevice::ReadWrite))
            return;
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connection->setSocket(socket);
        addBaseConnection(connection.template staticCast<VexoCore::TcpPeerConnectionBase>());
        connect(connection.data(), &VexoCore::TcpPeerConnectionBase::onFinishedCompleted, this,
                &VexoTcpServerBase::incomingConnectionDeleter);
        connection->start(QThread::NormalPriority);
    }
    catch (const std::exception&)
    {
    }
}

void VexoTcpServerBase::incomingConnectionDeleter()
{
    std::string logName = "main";
    try
    {
        if (auto* connection = qobject_cast<VexoTcpPeerConnectionBase*>(sender()))
            removeVexoConnection(connection->sign(), connection);
        logName = managerLogName();
        VexoCore::TcpServerBase::incomingConnectionDeleter();
    }
    VEXO_CATCH_ALL(logName)
}
