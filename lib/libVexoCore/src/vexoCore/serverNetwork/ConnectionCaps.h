#pragma once
// Counts the media server's client connections and says which new one goes
// past a bound: connections in total, those not yet signed in together (a
// share of the total), per peer address while not signed in (an IPv6 /64
// counts as one address), per user once signed in. The share is spread: one
// network (an IPv4 /24, an IPv6 /48) holds at most an eighth of it (or what
// one address may hold, when that is more). When the share or the network's
// part is full, the oldest connection not signed in there gives way to the
// new one (the caller ends it), so peers that only hold places never keep a
// client out. The one that gives way for a full share is the oldest of the
// network that holds the most places in it, so a client from a network of
// few connections is not pushed out by a flood from others; a connection
// whose sign-in for a known sign has arrived (signingIn) never gives way,
// and one whose sign-in was refused or names no known sign (refused) gives
// way before any other. A
// connection from this machine (loopback) takes no place in the share and
// has a small room beyond the total, but is held to its address's bound (16
// before sign-in) like any other. A connection that gave way counts for the
// total only past a room of the share's size, until it is released. Also
// counts the bytes that
// connections hold of messages (unfinished frames, and the frame being
// inflated, parsed and handled), per user, for those not signed in together
// and in all, where the administrator always finds a reserve free; and tells
// whether a refusal for an address may be logged (at most once a minute per
// address). A connection is known by its object from its admission until
// its release. Thread: any, under its own lock; owned by the listening
// server.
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
        Total,       // the server holds its most connections
        NotSignedIn, // connections not signed in hold their share of the table
        Address,     // the address holds its most connections not signed in
        User,        // the user holds its most connections
        Network,     // the address's network holds its part of the share
        GaveWay      // ended to make room for a newer connection not signed in
    };
    enum class Held
    {
        Within,
        User,        // the user's connections together hold their most bytes of messages
        Server,      // all connections together hold their most bytes of messages
        NotSignedIn, // the connections not signed in together hold their share of them
    };

    struct Bounds
    {
        int maxTotal = 256;
        int maxPerAddress = 16;
        int maxPerUser = 32;
        int maxNotSignedIn = 128;
        qint64 maxHeldPerUser = 0;   // 0: none
        qint64 maxHeldPerServer = 0; // 0: none
        // Of maxHeldPerServer: what the connections not signed in may hold
        // together (0: no share of their own), and what is kept free for the
        // administrator's connections (0: nothing).
        qint64 maxHeldNotSignedIn = 0;
        qint64 heldForAdministrator = 0;
    };

    ConnectionCaps(int maxTotal, int maxPerAddress, int maxPerUser);
    explicit ConnectionCaps(const Bounds& bounds);

    // Counts a new connection from the address (addressKey) unless a bound
    // is reached; thisMachine: the peer is loopback. When the share or the
    // network's part of it is full, the oldest connection not signed in
    // there gives way: it is no longer counted, *givesWay names it (the
    // caller ends it; nothing gives way when givesWay is null) and it can
    // no longer sign in. For a full share it is the oldest of the network
    // that holds the most places; a connection signing in never gives way.
    Refusal admit(const void* connection, const QString& address, bool thisMachine = false,
                  const void** givesWay = nullptr);
    // Notes that the connection's sign-in has arrived: from now on it never
    // gives way. False when it has already given way (it can no longer sign in).
    bool signingIn(const void* connection);
    // Notes that the connection's sign-in was refused (it ends), or names a
    // sign the server does not know: it gives way before any connection
    // that may still sign in, whatever its network and age.
    void refused(const void* connection);
    // Counts the admitted connection under the user instead of its address,
    // unless the user's bound is reached (the connection is then left as it was).
    Refusal signIn(const void* connection, const QString& user);
    // Forgets the connection (nothing for one never admitted).
    void release(const void* connection);
    // Notes that the connection now holds that many bytes of messages
    // (unfinished frames and the frame being handled); says whether that
    // goes past the bound of its user, of the connections not signed in or
    // of the server (the bytes are noted either way: the caller drops them).
    // Signed-in connections leave the share of those not signed in free, and
    // every one but the administrator's leaves heldForAdministrator free too;
    // administrator: the connection is the administrator's.
    Held hold(const void* connection, qint64 bytes, bool administrator = false);

    // What handling a frame holds while it is inflated, parsed and its
    // messages run: its text and what it is parsed into, twice the text's
    // bytes, and the parsed form's own bytes for each value.
    static constexpr qint64 HandledBytesPerValue = 64;
    static qint64 handledBytes(qint64 textBytes, qint64 values);

    // True when no refusal for the address was logged in the last minute;
    // then notes this one.
    bool mayLogRefusal(const QString& address);

    int total() const;
    qint64 heldTotal() const;
    int maxTotal() const { return m_bounds.maxTotal; }
    int maxPerAddress() const { return m_bounds.maxPerAddress; }
    int maxPerUser() const { return m_bounds.maxPerUser; }

    static QString describe(Refusal refusal);
    static QString describe(Held held);
    // The address as text, an IPv4-mapped IPv6 address as plain IPv4.
    static QString addressText(const QHostAddress& address);
    // What the bounds per address count by: addressText, except that an
    // IPv6 address other than loopback stands for its /64 ("prefix::/64").
    static QString addressKey(const QHostAddress& address);
    // The network of an addressKey that shares one part of the connections
    // not signed in: an IPv4 /24 ("a.b.c.0/24"), an IPv6 /48 ("prefix::/48").
    static QString networkKey(const QString& addressKey);
    // Places of the share one network holds at most: an eighth of it, or
    // what one address may hold when that is more.
    int maxPerNetwork() const;

    // Room for loopback connections beyond the total.
    static constexpr int LoopbackRoom = 16;

private:
    struct Entry
    {
        QString address;
        QString user; // empty until signed in
        qint64 held = 0;
        QString network;  // empty: takes no place in the share (this machine)
        qint64 order = 0; // admission order
        bool gaveWay = false;
        bool administrator = false;
        bool signingIn = false; // its sign-in has arrived: it never gives way
        bool refused = false;   // its sign-in was refused or can never be taken: it gives way first
    };
    // Marks the entry (not signed in) as gone from its places, as one that gave way.
    void leavePlaces(Entry& entry);
    // Sum of held over the connections not signed in, or the administrator's.
    qint64 heldWhere(bool administrators) const;
    static constexpr qint64 RefusalLogIntervalMs = 60000;
    static constexpr int MaxRefusalLogEntries = 4096;

    const Bounds m_bounds;
    mutable std::mutex m_mutex;
    QHash<const void*, Entry> m_connections;
    QHash<QString, int> m_perAddress;
    QHash<QString, int> m_perUser;
    QHash<QString, qint64> m_heldPerUser;
    qint64 m_heldTotal = 0;
    int m_notSignedIn = 0; // places taken in the share
    int m_gaveWay = 0;     // connections that gave way and are not yet released
    QHash<QString, int> m_perNetwork;
    qint64 m_admitted = 0;
    QHash<QString, qint64> m_lastRefusalLog;
    QElapsedTimer m_clock;
};
} // namespace VexoCore
