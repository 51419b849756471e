#pragma once
// Listener thread of the media server with sends by sign. The send
// operations may be called from any thread: a message reaches the socket in
// the connection's own thread (written at once when the caller is that
// thread, queued otherwise). Made once at start-up and owned through
// SharedPointerEx.
#include "vexoCore/DTO.h"
#include "vexoCore/serverNetwork/TcpServerManagerBase.h"

#include <QList>
#include <QVariant>

class VexoTcpServerBase;
class VexoGlobalTableConnectionBase;

class VexoTcpServerManagerBase : public VexoCore::TcpServerManagerBase
{
    Q_OBJECT
public:
    VexoTcpServerManagerBase();
    ~VexoTcpServerManagerBase() override;

    void sendMessage(const QVariant& sign, VexoCore::DTO& dto, bool block4write);
    void sendMessage(const QVariant& sign, QList<VexoCore::DTO>& lstDto, bool block4write);
    void sendMessageMT(QVariant sign, SpDto dto, bool block4write);
    void sendMessageMT(QVariant sign, QList<SpDto>& lstDto, bool block4write);
    void sendBroadcastMessage(SpDto dto, bool block4write);
    void sendBroadcastMessage(QList<SpDto>& lstDto, bool block4write);

    void setSpVexoTcpServerBase(VexoCore::SharedPointerEx<VexoTcpServerBase> server);
    VexoCore::SharedPointerEx<VexoTcpServerBase> spVexoTcpServerBase() const;
    void setSpVexoGlobalTableConnections(VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> table);
    VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> spVexoGlobalTableConnections() const;

private:
    VexoCore::SharedPointerEx<VexoTcpServerBase> m_server;
    VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> m_table;
};
