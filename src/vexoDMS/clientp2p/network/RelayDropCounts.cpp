/*
 * Counts relayed requests and log lines by sender, and decides which key replies and log lines
 * still fit the current interval. There are two kinds of state: Counts objects, which takeLines
 * turns into text, and usage tables with totals, which withinBounds checks and raises. A failure,
 * RECEIVE or SEND line that is refused goes into a Counts object, so it still appears as a number
 * in the summary. takeLines resets both kinds together, so the bounds hold from one call of it to
 * the next.
 */
#include "vexoDMS/clientp2p/network/RelayDropCounts.h"

#include "vexoCore/Log.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace VexoServerMediaClientP2P
{
// The table stops growing at MaxPeers, which bounds its memory: a peer already in it is still
// counted by sign, while a new one only raises unnamed. The total therefore equals the sum over
// byPeer plus unnamed.
void RelayDropCounts::Counts::add(const QString& peer, qint64 requests)
{
    total += requests;
    const auto it = byPeer.find(peer);
    if (it != byPeer.end())
        it.value() += requests;
    else if (byPeer.size() < MaxPeers)
        byPeer.insert(peer, requests);
    else
        unnamed += requests;
}

QString RelayDropCounts::Counts::from(const QString& what) const
{
    std::vector<std::pair<qint64, QString>> most;
    for (auto it = byPeer.cbegin(); it != byPeer.cend(); ++it)
        most.emplace_back(it.value(), it.key());
    // Largest count first. Equal counts are ordered by sign, because the iteration order of a
    // QHash is unspecified and would otherwise decide who is named.
    std::sort(most.begin(), most.end(),
              [](const auto& a, const auto& b)
              { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    QStringList named;
    for (size_t i = 0; i < most.size() && i < size_t(NamedPeers); ++i)
        named
            << (most[i].second.isEmpty()
                    ? QString("senders not read (%1)").arg(most[i].first)
                    : QString("'%1' (%2)").arg(VexoCore::Log::peerValue(most[i].second)).arg(most[i].first));
    QString text = named.join(QStringLiteral(", "));
    // Peers in the table that got no name: with 10 peers and NamedPeers at 8, the text ends in
    // "and 2 more relay peers". Requests in unnamed are reported apart, as requests, because the
    // number of their senders is not known.
    const qint64 others = qint64(most.size()) - qint64(named.size());
    if (others > 0)
        text += QString(" and %1 more relay peers").arg(others);
    if (unnamed > 0)
        text += QString(" and %1 %2 of relay peers not counted one by one").arg(unnamed).arg(what);
    return text;
}

void RelayDropCounts::count(Reason reason, const QString& peer, qint64 requests)
{
    if (reason == Reason::QueueFull)
    {
        m_queueFull.add(peer, requests);
        return;
    }
    if (reason == Reason::Unread)
    {
        m_unread.add(peer, requests);
        return;
    }
    // Wrong and empty keys share one total. emptyKey counts a part of it, which is why takeLines
    // can say "of them".
    m_wrongKey.add(peer, requests);
    if (reason == Reason::EmptyKey)
        m_wrongKey.emptyKey += requests;
}

// Only a true result uses up allowance; a refusal changes nothing. With perPeer 10 and all 600, a
// peer's eleventh call is refused, and once 60 peers have used ten each, a 61st is refused on its
// first.
bool RelayDropCounts::withinBounds(QHash<QString, int>& used, int& total, const QString& peer, int perPeer,
                                   int all)
{
    if (total >= all)
        return false;
    const auto it = used.find(peer);
    if (it == used.end())
    {
        if (used.size() >= MaxPeers)
            return false;
        used.insert(peer, 1);
    }
    else if (it.value() >= perPeer)
        return false;
    else
        ++it.value();
    ++total;
    return true;
}

bool RelayDropCounts::mayAnswerKey(const QString& peer)
{
    // Unlike a refused log line, a refused key reply is not counted here.
    return withinBounds(m_keyAnswers, m_keyAnswersTotal, peer, KeyAnswersPerPeer, KeyAnswers);
}

bool RelayDropCounts::mayLogFailure(const QString& peer)
{
    if (withinBounds(m_failureLines, m_failureLinesTotal, peer, FailureLinesPerPeer, FailureLines))
        return true;
    m_unloggedFailures.add(peer);
    return false;
}

bool RelayDropCounts::mayLogReceived(const QString& peer)
{
    if (withinBounds(m_receiveLines, m_receiveLinesTotal, peer, ReceiveLinesPerPeer, ReceiveLines))
        return true;
    m_unloggedReceived.add(peer);
    return false;
}

bool RelayDropCounts::mayLogSent(const QString& peer)
{
    if (withinBounds(m_sendLines, m_sendLinesTotal, peer, SendLinesPerPeer, SendLines))
        return true;
    m_unloggedSent.add(peer);
    return false;
}

// Applies the tests of withinBounds without inserting or raising anything. The two must change
// together, or this answer would differ from that of the next mayLogReceived.
bool RelayDropCounts::wouldLogReceived(const QString& peer) const
{
    if (m_receiveLinesTotal >= ReceiveLines)
        return false;
    const auto it = m_receiveLines.constFind(peer);
    if (it == m_receiveLines.cend())
        return m_receiveLines.size() < MaxPeers;
    return it.value() < ReceiveLinesPerPeer;
}

// Each kind with a zero total gives no line, so a quiet interval returns an empty list. The lines
// hold their own text and outlive the reset at the end.
QStringList RelayDropCounts::takeLines()
{
    QStringList lines;
    if (m_wrongKey.total > 0)
    {
        const QString empty = m_wrongKey.emptyKey > 0
                                  ? QString(" (%1 of them with the empty key)").arg(m_wrongKey.emptyKey)
                                  : QString();
        // The second arg call takes both texts at once and replaces %2 and %3 in one pass, so a
        // percent sign followed by a digit in the peers' text is not taken for a placeholder.
        lines << QString(
                     "%1 relayed requests with a wrong key dropped in the last minute%2, from relay peers %3")
                     .arg(m_wrongKey.total)
                     .arg(empty, m_wrongKey.from());
    }
    if (m_queueFull.total > 0)
        lines << QString("%1 relayed requests dropped in the last minute: their sender had too many requests "
                         "waiting, from relay peers %2")
                     .arg(m_queueFull.total)
                     .arg(m_queueFull.from());
    if (m_unread.total > 0)
        lines << QString("%1 relayed frames dropped unread in the last minute while the relay link was "
                         "behind (frames not of a signed-in relay sign with the key), from relay peers %2")
                     .arg(m_unread.total)
                     .arg(m_unread.from(QStringLiteral("frames")));
    if (m_unloggedFailures.total > 0)
        lines << QString(
                     "%1 failures of relayed requests were not logged one by one in the last minute, from "
                     "relay peers %2")
                     .arg(m_unloggedFailures.total)
                     .arg(m_unloggedFailures.from());
    if (m_unloggedReceived.total > 0)
        lines << QString("%1 RECEIVE lines of relayed requests were left out in the last minute, from relay "
                         "peers %2")
                     .arg(m_unloggedReceived.total)
                     .arg(m_unloggedReceived.from());
    if (m_unloggedSent.total > 0)
        lines << QString("%1 SEND lines of answers to relayed requests were left out in the last minute, to "
                         "relay peers %2")
                     .arg(m_unloggedSent.total)
                     .arg(m_unloggedSent.from());
    *this = RelayDropCounts();
    return lines;
}
} // namespace VexoServerMediaClientP2P
