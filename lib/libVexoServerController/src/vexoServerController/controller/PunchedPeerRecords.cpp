/*
 * Keeps the punched endpoints in one process-wide store: a hash by local port for lookup and a
 * list of the same ports in the order written for dropping the oldest. Both change together under
 * the store's mutex. Writing, checking and counting first drop what has expired, so no timer is
 * needed and an expired record never matches.
 */
#include "vexoServerController/controller/PunchedPeerRecords.h"

#include <QHash>
#include <QList>
#include <chrono>
#include <mutex>

namespace ServerController
{
namespace
{
struct Record
{
    QHostAddress target;
    quint16 targetPort = 0;
    QString sign;
    qint64 writtenMs = 0;
};

struct Store
{
    std::mutex mutex;
    QHash<quint16, Record> byLocalPort;
    // Local ports in the order written (oldest first); one entry per record.
    QList<quint16> order;
    std::function<qint64()> clock;
};

Store& store()
{
    static Store s;
    return s;
}

// Call with the store's lock held. The steady clock keeps ages right when the system time is
// changed.
qint64 nowMs(const Store& s)
{
    if (s.clock)
        return s.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Drops the records past their time. Under the store's lock.
void dropExpired(Store& s, qint64 now)
{
    while (!s.order.isEmpty())
    {
        // The list runs oldest first, so the first record still in time ends the search. With
        // KeepMs 60000, an age of 59999 stays and 60000 goes.
        const auto it = s.byLocalPort.constFind(s.order.first());
        if (it != s.byLocalPort.constEnd() && now - it->writtenMs < PunchedPeerRecords::KeepMs)
            return;
        s.byLocalPort.remove(s.order.takeFirst());
    }
}
} // namespace

void PunchedPeerRecords::record(quint16 localPort, const QHostAddress& target, quint16 targetPort,
                                const QString& sign)
{
    if (localPort == 0 || target.isNull() || targetPort == 0 || sign.isEmpty())
        return;
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const qint64 now = nowMs(s);
    dropExpired(s, now);
    // A port written again moves to the end; its old place in the list would make the new record
    // count as the oldest and go too early. It also frees its slot, so replacing a record in a
    // full store pushes out no other.
    s.order.removeOne(localPort);
    while (s.order.size() >= MaxRecords)
        s.byLocalPort.remove(s.order.takeFirst());
    s.byLocalPort.insert(localPort, Record{target, targetPort, sign, now});
    s.order.append(localPort);
}

bool PunchedPeerRecords::allows(const QString& sign, quint16 localPort, const QHostAddress& target,
                                quint16 targetPort)
{
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    dropExpired(s, nowMs(s));
    const auto it = s.byLocalPort.constFind(localPort);
    // The sign is compared exactly, and an unknown port, an empty sign or a null target is
    // refused.
    return it != s.byLocalPort.constEnd() && !sign.isEmpty() && it->sign == sign &&
           it->targetPort == targetPort && !target.isNull() &&
           it->target.isEqual(target, QHostAddress::TolerantConversion);
}

int PunchedPeerRecords::count()
{
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    dropExpired(s, nowMs(s));
    return s.byLocalPort.size();
}

void PunchedPeerRecords::clear()
{
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.byLocalPort.clear();
    s.order.clear();
}

void PunchedPeerRecords::setClockForTests(std::function<qint64()> clock)
{
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = std::move(clock);
}
} // namespace ServerController
