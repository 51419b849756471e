#pragma once
// The log budget that peers not signed in share: bytes of log lines per
// minute for each address (ConnectionCaps::addressKey, so an IPv6 /64 is
// one address) and for the whole server. Signed-in users have one of their
// own, made the same way: per user (by sign) and for all users together. Lines that say how a sign-in or a
// connection ended may use the whole of both budgets, other lines half of
// each, so that a flood of chatter leaves room for them. Lines past a budget
// are left out and counted; once their minute is over, summary() gives one
// line that says how many were left out and from where. Thread: any, under
// its own lock; owned by the listening server.
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

namespace VexoCore
{
class PeerLogBudget
{
public:
    enum class Kind
    {
        Chatter, // what a peer sent, its frames and their faults
        Outcome  // a sign-in refused, a connection refused or closed
    };
    static constexpr qint64 DefaultBytesPerAddress = 4096;
    static constexpr qint64 DefaultBytesPerServer = 16384;
    static constexpr qint64 WindowMs = 60000;
    // What a line costs beyond its text (time, thread and level).
    static constexpr qint64 LineHeadBytes = 96;
    // What a line of that text costs the file: its UTF-8 bytes and the head.
    static qint64 lineBytes(const QString& text);

    static constexpr qint64 DefaultBytesPerUser = 65536;
    static constexpr qint64 DefaultBytesForUsers = 131072;

    // What the summary line names: whose lines, by which settings.
    struct Labels
    {
        QString whose = QStringLiteral("peers not signed in");
        QString settings =
            QStringLiteral("'log/beforeSignInBytesPerMinutePerAddress' and 'log/beforeSignInBytesPerMinute'");
    };

    // A budget renewed every windowMs (a minute unless a test shortens it).
    PeerLogBudget(qint64 bytesPerAddress, qint64 bytesPerServer, qint64 windowMs = WindowMs);
    PeerLogBudget(qint64 bytesPerAddress, qint64 bytesPerServer, qint64 windowMs, Labels labels);
    // The budgets of "log/beforeSignInBytesPerMinutePerAddress" and
    // "log/beforeSignInBytesPerMinute" (read with their defaults, never written).
    static std::unique_ptr<PeerLogBudget> fromSettings();
    // The signed-in users' budget, by sign: "log/signedInBytesPerMinutePerUser"
    // and "log/signedInBytesPerMinute" (read with their defaults, never written).
    static std::unique_ptr<PeerLogBudget> signedInFromSettings();

    // True when a line of that text may be written now (then it is counted);
    // false when it is left out (then it is counted as left out).
    bool take(const QString& address, const QString& text, Kind kind);
    // Once a minute with lines left out is over: one line naming how many
    // were left out and the addresses that caused most; else empty.
    QString summary();

private:
    static constexpr int MaxAddresses = 4096;
    static constexpr int NamedAddresses = 8;
    // Starts a new minute when the last one is over; keeps its summary.
    void roll();

    const qint64 m_perAddress;
    const qint64 m_perServer;
    const qint64 m_windowMs;
    const Labels m_labels;
    std::mutex m_mutex;
    QElapsedTimer m_clock;
    qint64 m_window = 0;
    qint64 m_serverBytes = 0;
    QHash<QString, qint64> m_addressBytes;
    QHash<QString, qint64> m_leftOut;
    qint64 m_leftOutLines = 0;
    qint64 m_leftOutOther = 0; // from addresses past MaxAddresses
    QDateTime m_windowStart;
    QString m_summary;
};
} // namespace VexoCore
