#pragma once
// The relay signs that signed in: a relayed request from the sign gave a
// user's right password. Their requests wait in queues of their own
// (RelayRequestQueue); those of every other relay sign share one. Bounded:
// at most MaxPerUser relay signs of one user and MaxTotal in all are kept
// (those that come later stay in the shared queue), so that one user's
// password given through thousands of relay signs never takes the place
// of another's. A sign is forgotten when its password fails, when the
// relay ends its session or it falls silent, and when the link is lost.
// Thread: the relay link's thread (its message handler); owned by the handler.
#include <QHash>
#include <QString>

namespace VexoServerMediaClientP2P
{
class RelaySessions
{
public:
    static constexpr int MaxPerUser = 16;
    static constexpr int MaxTotal = 4096;

    // The relay sign gave the user's right password now.
    void signedIn(const QString& relaySign, const QString& user);
    bool contains(const QString& relaySign) const { return m_userOf.contains(relaySign); }
    void forget(const QString& relaySign);
    void clear();

private:
    QHash<QString, QString> m_userOf;
    QHash<QString, int> m_signsOf;
};
} // namespace VexoServerMediaClientP2P
