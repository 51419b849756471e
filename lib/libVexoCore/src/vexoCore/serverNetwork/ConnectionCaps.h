#pragma once
// Counts the media server's client connections and says which new one goes
// past a bound: connections in total, per peer address while not signed in,
// per user once signed in. A connection is known by its object from its
// admission until its release. Also tells whether a refusal for an address
// may be logged (at most once a minute per address). Thread: any, under its
// own lock; owned by the listening server.
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <mutex>

namespace VexoCore
{
class ConnectionCaps
{
public:
    enum class Refusal
    {
        None,
        Total,   // the server holds its most connections
        Address, // the address holds its most connections not signed in
        User     // the user holds its most connections
    };

    ConnectionCaps(int maxTotal, int maxPerAddress, int maxPerUser);

    // Counts a new connection from the address unless a bound is reached.
    Refusal admit(const void* connection, const QString& address);
    // Counts the admitted connection under the user instead of its address,
    // unless the user's bound is reached (the connection is then left as it was).
    Refusal signIn(const void* connection, const QString& user);
    // Forgets the connection (nothing for one never admitted).
    void release(const void* connection);

    // True when no refusal for the address was logged in the last minute;
    // then notes this one.
    bool mayLogRefusal(const QString& address);

    int total() const;
    int maxTotal() const { return m_maxTotal; }
    int maxPerAddress() const { return m_maxPerAddress; }
    int maxPerUser() const { return m_maxPerUser; }

    static QString describe(Refusal refusal);
    // The address as text, an IPv4-mapped IPv6 address as plain IPv4.
    static QString addressText(const QHostAddress& address);

private:
    struct Entry
    {
        QString address;
        QString user; // empty until signed in
    };
    static constexpr qint64 RefusalLogIntervalMs = 60000;
    static constexpr int MaxRefusalLogEntries = 4096;

    const int m_maxTotal;
    const int m_maxPerAddress;
    const int m_maxPerUser;
    mutable std::mutex m_mutex;
    QHash<const void*, Entry> m_connections;
    QHash<QString, int> m_perAddress;
    QHash<QString, int> m_perUser;
    QHash<QString, qint64> m_lastRefusalLog;
    QElapsedTimer m_clock;
};
} // namespace VexoCore
