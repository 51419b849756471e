#pragma once
// Which users' signs the media server reaches through the P2P relay, with the
// relay sign to address them by. Written by the relay link's request handler,
// read by every delivery of an answer or notification; a sign's entry goes
// when its user is removed. Made once at start-up
// (VexoGlobalTableConnection singleton) and shared through SharedPointerEx;
// every operation holds the table's lock and works on copies (any thread).
#include "vexoServerController/threads/tcpServer/ConnectionTableEntry.h"

#include "vexoCore/singleton/SharedPointerEx.h"

#include <QHash>
#include <QString>
#include <mutex>

class VexoTcpServerBase;

class VexoGlobalTableConnectionBase
{
public:
    VexoGlobalTableConnectionBase();
    virtual ~VexoGlobalTableConnectionBase();

    // The sign's entry; for an unknown sign a default entry (null signs, now,
    // not relayed), so the caller sends directly.
    ConnectionTableEntry connection(const QString& sign) const;
    // Stores the entry under its sign's text, overwriting an older one.
    void setConnection(const ConnectionTableEntry& entry);
    // The sign's user was removed: what is sent to the sign goes directly
    // again, never to the relay peer that last acted for it.
    void removeConnection(const QString& sign);

    void setSpVexoTcpServerBase(VexoCore::SharedPointerEx<VexoTcpServerBase> server);

private:
    VexoCore::SharedPointerEx<VexoTcpServerBase> m_server;
    QHash<QString, ConnectionTableEntry> m_entries;
    mutable std::recursive_mutex m_mutex;
};
