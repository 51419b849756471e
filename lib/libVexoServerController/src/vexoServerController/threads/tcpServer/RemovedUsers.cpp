/*
 * Keeps the ids of removed users in one set for the whole process; the three calls take the same
 * mutex, so a check on a connection's thread sees each change finished before it elsewhere.
 */
#include "vexoServerController/threads/tcpServer/RemovedUsers.h"

#include <QSet>
#include <mutex>

namespace ServerController
{
namespace
{
std::mutex removedMutex;

QSet<long long>& removed()
{
    static QSet<long long> ids;
    return ids;
}
} // namespace

void RemovedUsers::add(long long id)
{
    const std::lock_guard<std::mutex> lock(removedMutex);
    removed().insert(id);
}

void RemovedUsers::forget(long long id)
{
    const std::lock_guard<std::mutex> lock(removedMutex);
    removed().remove(id);
}

bool RemovedUsers::contains(long long id)
{
    const std::lock_guard<std::mutex> lock(removedMutex);
    return removed().contains(id);
}
} // namespace ServerController
