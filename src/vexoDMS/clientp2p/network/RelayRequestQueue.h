#pragma once
// The relayed requests waiting to run, one queue per remote client (its
// relay sign), served in turns: a turn takes the oldest request of each
// client that has one, so a client that sends thousands delays the others
// by at most one request of its own per turn, and each client's requests
// keep their order. Bounded: a client holds at most MaxPerPeer requests and
// MaxBytesPerPeer bytes (one request always fits an empty queue), all
// clients together MaxTotal requests and MaxTotalBytes. While the whole is
// full, each waiting client keeps a fair share of it (the whole divided by
// the clients waiting): a request of a client under its share takes the
// place of the newest request of the client that holds the most, so many
// flooding clients never keep another out. A request past a bound that
// cannot take a place is refused (the caller drops it).
// Thread: the relay link's thread (its message handler); owned by the handler.
#include "vexoCore/DTO.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QQueue>
#include <QString>
#include <utility>

namespace VexoServerMediaClientP2P
{
class RelayRequestQueue
{
public:
    static constexpr int MaxPerPeer = 64;
    static constexpr qint64 MaxBytesPerPeer = 32LL * 1024 * 1024;
    static constexpr int MaxTotal = 4096;
    static constexpr qint64 MaxTotalBytes = 128LL * 1024 * 1024;

    // False (nothing kept) when a bound would be passed. A request kept in
    // the place of another client's gives that one in evicted (the caller
    // drops it); evicted may be null only where nothing is full.
    bool push(const QString& peer, const SpDto& request, QList<std::pair<QString, SpDto>>* evicted = nullptr);
    // The next turn: the oldest request of each waiting client, in the
    // order the clients came to wait.
    QList<std::pair<QString, SpDto>> takeTurn();
    // A client's waiting requests are forgotten.
    void drop(const QString& peer);
    bool isEmpty() const { return m_total == 0; }
    int waiting() const { return m_total; }
    int waitingOf(const QString& peer) const;

    // About what a parsed request holds in memory.
    static qint64 approximateBytes(const QJsonValue& value);

private:
    // Drops the newest request of the client that holds the most requests
    // (bytes: the most bytes), when that is another client over its share.
    bool evictFromLargest(const QString& pusher, bool byBytes, QList<std::pair<QString, SpDto>>* evicted);

    struct Waiting
    {
        QQueue<std::pair<SpDto, qint64>> requests;
        qint64 bytes = 0;
    };
    QHash<QString, Waiting> m_peers;
    // Clients with waiting requests, in turn order.
    QList<QString> m_order;
    int m_total = 0;
    qint64 m_totalBytes = 0;
};
} // namespace VexoServerMediaClientP2P
