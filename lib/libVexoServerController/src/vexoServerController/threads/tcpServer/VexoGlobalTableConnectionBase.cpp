/*
 * Maps a sign's text to its connection entry under one lock and holds a shared pointer to the
 * server. Lookups hand out copies, so a caller can go on using an entry that another thread has
 * since replaced or removed.
 */
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnectionBase.h"

#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

VexoGlobalTableConnectionBase::VexoGlobalTableConnectionBase() = default;

VexoGlobalTableConnectionBase::~VexoGlobalTableConnectionBase()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_entries.clear();
    m_server.reset();
}

ConnectionTableEntry VexoGlobalTableConnectionBase::connection(const QString& sign) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_entries.constFind(sign);
    if (it != m_entries.constEnd())
        return it.value();
    return ConnectionTableEntry();
}

void VexoGlobalTableConnectionBase::setConnection(const ConnectionTableEntry& entry)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The key is the entry's own sign as text; connection() and removeConnection() find the entry
    // only when given the same text.
    m_entries.insert(entry.sign.toString(), entry);
}

void VexoGlobalTableConnectionBase::removeConnection(const QString& sign)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_entries.remove(sign);
}

void VexoGlobalTableConnectionBase::setSpVexoTcpServerBase(
    VexoCore::SharedPointerEx<VexoTcpServerBase> server)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_server = server;
}
