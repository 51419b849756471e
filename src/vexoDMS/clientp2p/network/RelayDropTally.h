#pragma once
// The relayed requests of one frame that are dropped unparsed, counted by
// sender and reason in the order the senders first came, so that the counts
// and the key replies cost a few calls per sender, not one per request (a
// flood comes from few senders). The signs point into the frame's text: use
// them while it lives, and clear before the next frame.
// Thread: the relay link's thread (its message handler); owned by the handler.
#include "vexoDMS/clientp2p/network/RelayKeyCheck.h"

#include <QHash>
#include <QLatin1String>
#include <vector>

namespace VexoServerMediaClientP2P
{
class RelayDropTally
{
public:
    struct Sender
    {
        QLatin1String sign;
        qint64 emptyKey = 0;
        qint64 wrongKey = 0;
        qint64 queueFull = 0; // keyed, but the sender's queue is full
    };

    // One request of the sender, dropped for its key's verdict (Right: for
    // its sender's full queue).
    void add(QLatin1String sign, RelayKeyCheck::Verdict verdict);
    const std::vector<Sender>& senders() const { return m_senders; }
    void clear();

private:
    // Up to this many senders are looked up one by one; past it, by a hash.
    static constexpr std::size_t LinearSenders = 16;
    Sender& of(QLatin1String sign);

    std::vector<Sender> m_senders;
    QHash<QLatin1String, std::size_t> m_index;
    std::size_t m_last = 0;
};
} // namespace VexoServerMediaClientP2P
