#pragma once
// Slows password guessing: sign-in attempts are counted by the sign they
// name and by where they come from (a peer address, an IPv6 /64 counting as
// one; or a relayed peer). Past a few for a sign or an origin, each further
// attempt is checked no sooner than a delay after the one before: a delay
// that doubles with each attempt, up to a cap, so attempts that wait
// together are checked one delay apart. An attempt that would wait longer
// than the cap is refused at once. A right password forgets the sign's
// failures and makes the origin's next attempt free again (a relayed peer
// names its sign and password in every request); counts are forgotten after
// a quiet time. The caller does the waiting (without holding
// a thread other peers need) and the logging.
// Thread: any, under its own lock; one process-wide object (instance()).
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <mutex>

namespace VexoCore
{
class SignInDelays
{
public:
    static constexpr qint64 DefaultFreeAttempts = 5;
    static constexpr qint64 DefaultFirstDelayMs = 1000;
    static constexpr qint64 DefaultMaxDelayMs = 30000;
    // Counts of a sign or an origin without attempts for this long are forgotten.
    static constexpr qint64 ForgetAfterMs = 15 * 60 * 1000;
    // Signs and origins tracked at most each (the quietest go first).
    static constexpr int MaxTracked = 8192;

    struct Admission
    {
        // True: refused without a check, and not counted.
        bool refused = false;
        // How long the attempt waits before its check.
        qint64 waitMs = 0;
        // Lines to log: a sign's or an origin's attempts began to wait
        // (once until its counts are forgotten or the sign signs in).
        QStringList bursts;
    };

    // Settings "server/signInFreeAttempts", "server/signInFirstDelayMs" and
    // "server/signInMaxDelayMs" (read once, never written).
    static SignInDelays& instance();

    SignInDelays(qint64 freeAttempts, qint64 firstDelayMs, qint64 maxDelayMs);

    // Counts an attempt of sign from origin and says how long it waits. An
    // attempt that may not wait (mayWait false) or would wait past the cap is
    // refused and not counted.
    Admission admit(const QString& sign, const QString& origin, bool mayWait = true);
    // The attempt's password was right: the sign's failures are forgotten
    // and the origin's count goes below the free attempts (to one less than
    // it was at most).
    void succeeded(const QString& sign, const QString& origin);

    // The origin of a peer address: its text, an IPv4 address mapped into
    // IPv6 as IPv4, and an IPv6 address by its /64 network.
    static QString originOf(const QHostAddress& address);

    qint64 maxDelayMs() const { return m_maxDelayMs; }

private:
    struct Count
    {
        qint64 attempts = 0;
        qint64 lastCheckAt = 0; // when the last admitted attempt is checked
        qint64 lastSeen = 0;
        bool announced = false;
    };
    using Table = QHash<QString, Count>;

    qint64 now() const { return m_clock.elapsed(); }
    qint64 delayOf(qint64 attempts) const;
    // The count under key, made (and room kept) when missing.
    Count& countOf(Table& table, const QString& key, qint64 at);

    const qint64 m_freeAttempts;
    const qint64 m_firstDelayMs;
    const qint64 m_maxDelayMs;
    QElapsedTimer m_clock;
    std::mutex m_mutex;
    Table m_signs;
    Table m_origins;
};
} // namespace VexoCore
