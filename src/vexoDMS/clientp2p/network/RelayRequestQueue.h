#pragma once
// The relayed requests waiting to run, one queue per remote client (its
// relay sign) that signed in, and one queue that all the others share (the
// sign-ins of relay signs not signed in yet, SharedPerPeer requests each),
// served in turns: a turn takes the oldest request of each queue that has
// one, so a client that sends thousands, or thousands of new relay signs,
// delay a signed-in client by at most one request of their own per turn;
// each client's requests keep their order (a client's requests wait where
// its earlier ones wait until those have run). Bounded: a queue holds at
// most MaxPerPeer requests and MaxBytesPerPeer bytes (one request always
// fits an empty queue), all queues together MaxTotal requests and
// MaxTotalBytes. While the whole is full, each waiting queue keeps a fair
// share of it (the whole divided by the queues waiting): a request of a
// queue under its share takes the place of the newest request of the queue
// that holds the most, so many flooding clients never keep another out. A
// request past a bound that cannot take a place is refused (the caller
// drops it).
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
    // Requests of one client not signed in in the shared queue (a sign-in
    // takes one).
    static constexpr int SharedPerPeer = 4;

    // False (nothing kept) when a bound would be passed. A request kept in
    // the place of another client's gives that one in evicted (the caller
    // drops it); evicted may be null only where nothing is full. A client
    // not signed in waits in the shared queue.
    bool push(const QString& peer, const SpDto& request, QList<std::pair<QString, SpDto>>* evicted = nullptr,
              bool signedIn = true);
    // The next turn: the oldest request of each waiting queue, in the order
    // the queues came to wait, each with its client.
    QList<std::pair<QString, SpDto>> takeTurn();
    // A client's waiting requests are forgotten.
    void drop(const QString& peer);
    bool isEmpty() const { return m_total == 0; }
    int waiting() const { return m_total; }
    int waitingOf(const QString& peer) const;
    // How many more requests of the client the queues would take now by
    // their counts, and whether they would wait in the shared queue (whose
    // own room is sharedRoom()).
    struct Room
    {
        bool shared = false;
        int requests = 0;
    };
    Room roomFor(const QString& peer, bool signedIn) const;
    int sharedRoom() const;

    // About what a parsed request holds in memory.
    static qint64 approximateBytes(const QJsonValue& value);

private:
    // Drops the newest request of the client that holds the most requests
    // (bytes: the most bytes), when that is another client over its share.
    bool evictFromLargest(const QString& pusher, bool byBytes, QList<std::pair<QString, SpDto>>* evicted);

    struct Request
    {
        QString peer;
        SpDto request;
        qint64 bytes = 0;
    };
    struct Waiting
    {
        QQueue<Request> requests;
        qint64 bytes = 0;
    };
    // The queue a client's next request waits in: its own ("+" and its
    // sign) or the shared one (the empty name).
    QString laneOf(const QString& peer, bool signedIn) const;
    static QString ownLane(const QString& peer) { return QLatin1Char('+') + peer; }
    void taken(const QString& lane, const Request& request);

    // By queue.
    QHash<QString, Waiting> m_peers;
    // Queues with waiting requests, in turn order.
    QList<QString> m_order;
    // Requests of each client in the shared queue.
    QHash<QString, int> m_sharedOf;
    int m_total = 0;
    qint64 m_totalBytes = 0;
};
} // namespace VexoServerMediaClientP2P
