#include "vexoServerController/controller/CameraViewLock.h"

#include <QHash>
#include <mutex>

namespace ServerController
{
struct CameraViewLock::Entry
{
    std::mutex camera;
    int users = 0; // holders and waiters, under the table's lock
};

namespace
{
// Never destroyed: a request may still end while statics go away.
std::mutex& tableMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

QHash<qlonglong, CameraViewLock::Entry*>& table()
{
    static auto* entries = new QHash<qlonglong, CameraViewLock::Entry*>;
    return *entries;
}
} // namespace

CameraViewLock::CameraViewLock(qlonglong deviceId) : m_deviceId(deviceId), m_entry(nullptr)
{
    {
        const std::lock_guard<std::mutex> lock(tableMutex());
        Entry*& entry = table()[deviceId];
        if (entry == nullptr)
            entry = new Entry;
        ++entry->users;
        m_entry = entry;
    }
    m_entry->camera.lock();
}

CameraViewLock::~CameraViewLock()
{
    m_entry->camera.unlock();
    const std::lock_guard<std::mutex> lock(tableMutex());
    if (--m_entry->users == 0)
    {
        table().remove(m_deviceId);
        delete m_entry;
    }
}
} // namespace ServerController
