/*
 * Groups dropped requests by sender: add finds or creates the sender's record through of and
 * raises one of its three counters. The records stay in a vector in order of arrival, while m_last
 * and, for many senders, m_index only speed up the search.
 */
#include "vexoDMS/clientp2p/network/RelayDropTally.h"

namespace VexoServerMediaClientP2P
{
void RelayDropTally::add(QLatin1String sign, RelayKeyCheck::Verdict verdict)
{
    Sender& sender = of(sign);
    switch (verdict)
    {
    case RelayKeyCheck::Verdict::Empty:
        ++sender.emptyKey;
        break;
    case RelayKeyCheck::Verdict::Wrong:
        ++sender.wrongKey;
        break;
    case RelayKeyCheck::Verdict::Right:
        ++sender.queueFull;
        break;
    }
}

void RelayDropTally::clear()
{
    m_senders.clear();
    m_index.clear();
    m_last = 0;
}

// The returned reference points into the vector and holds only until the next new sender or clear.
RelayDropTally::Sender& RelayDropTally::of(QLatin1String sign)
{
    // The sender of the request before, most often.
    if (m_last < m_senders.size() && m_senders[m_last].sign == sign)
        return m_senders[m_last];
    if (m_senders.size() <= LinearSenders)
    {
        for (std::size_t i = 0; i < m_senders.size(); ++i)
            if (m_senders[i].sign == sign)
                return m_senders[m_last = i];
    }
    else
    {
        const auto it = m_index.constFind(sign);
        if (it != m_index.constEnd())
            return m_senders[m_last = it.value()];
    }
    m_last = m_senders.size();
    m_senders.push_back(Sender{sign});
    // The 17th sender fills the empty hash with all 17 records; each later one is added alone.
    if (m_senders.size() > LinearSenders)
    {
        // The hash holds every sender from the first one past the linear few on.
        if (m_index.isEmpty())
            for (std::size_t i = 0; i < m_senders.size(); ++i)
                m_index.insert(m_senders[i].sign, i);
        else
            m_index.insert(sign, m_last);
    }
    return m_senders[m_last];
}
} // namespace VexoServerMediaClientP2P
