/*
 * Maps each relay sign to its user and counts the signs per user, both changed together so that
 * the per-user limit needs no search.
 */
#include "vexoDMS/clientp2p/network/RelaySessions.h"

namespace VexoServerMediaClientP2P
{
void RelaySessions::signedIn(const QString& relaySign, const QString& user)
{
    const auto known = m_userOf.constFind(relaySign);
    if (known != m_userOf.constEnd() && known.value() == user)
        return;
    // A sign changing users gives up its old place first, even if the new user then has no room.
    forget(relaySign);
    int& signs = m_signsOf[user];
    if (signs >= MaxPerUser || m_userOf.size() >= MaxTotal)
    {
        // Removes the zero entry that operator[] has just made.
        if (signs == 0)
            m_signsOf.remove(user);
        return;
    }
    ++signs;
    m_userOf.insert(relaySign, user);
}

void RelaySessions::forget(const QString& relaySign)
{
    const auto known = m_userOf.find(relaySign);
    if (known == m_userOf.end())
        return;
    auto signs = m_signsOf.find(known.value());
    if (signs != m_signsOf.end() && --signs.value() <= 0)
        m_signsOf.erase(signs);
    m_userOf.erase(known);
}

void RelaySessions::clear()
{
    m_userOf.clear();
    m_signsOf.clear();
}
} // namespace VexoServerMediaClientP2P
