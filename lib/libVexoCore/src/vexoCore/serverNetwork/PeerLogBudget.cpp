/*
 * Shares out a byte budget for log lines over windows of fixed length and sums up what it refused.
 * take() first lets roll() close a finished window, then weighs the line against what its address
 * and the whole server have used, and either books it or counts it as left out. roll() turns the
 * counts of a finished window into one text, which summary() hands out once. No timer runs here: a
 * window is closed by the first take() or summary() after its end, so a caller has to keep asking
 * for the summary.
 */
#include "vexoCore/serverNetwork/PeerLogBudget.h"

#include "vexoCore/SettingsSimple.h"

#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace VexoCore
{
PeerLogBudget::PeerLogBudget(qint64 bytesPerAddress, qint64 bytesPerServer, qint64 windowMs)
    : PeerLogBudget(bytesPerAddress, bytesPerServer, windowMs, Labels())
{
}

// A window of zero or less becomes 1 ms, since roll() divides by it.
PeerLogBudget::PeerLogBudget(qint64 bytesPerAddress, qint64 bytesPerServer, qint64 windowMs, Labels labels)
    : m_perAddress(bytesPerAddress), m_perServer(bytesPerServer), m_windowMs(std::max<qint64>(1, windowMs)),
      m_labels(std::move(labels))
{
    m_clock.start();
    m_windowStart = QDateTime::currentDateTime();
}

std::unique_ptr<PeerLogBudget> PeerLogBudget::fromSettings()
{
    return std::make_unique<PeerLogBudget>(
        SettingsSimple::positiveNumber(QStringLiteral("log/beforeSignInBytesPerMinutePerAddress"),
                                       DefaultBytesPerAddress),
        SettingsSimple::positiveNumber(QStringLiteral("log/beforeSignInBytesPerMinute"),
                                       DefaultBytesPerServer));
}

std::unique_ptr<PeerLogBudget> PeerLogBudget::signedInFromSettings()
{
    Labels labels;
    labels.whose = QStringLiteral("signed-in users");
    labels.settings = QStringLiteral("'log/signedInBytesPerMinutePerUser' and 'log/signedInBytesPerMinute'");
    return std::make_unique<PeerLogBudget>(
        SettingsSimple::positiveNumber(QStringLiteral("log/signedInBytesPerMinutePerUser"),
                                       DefaultBytesPerUser),
        SettingsSimple::positiveNumber(QStringLiteral("log/signedInBytesPerMinute"), DefaultBytesForUsers),
        WindowMs, labels);
}

void PeerLogBudget::roll()
{
    // Windows are numbered from the clock's start: with 60000 ms, 59999 gives 0 and 125000 gives
    // 2, so quiet windows are skipped in one step. The caller holds m_mutex.
    const qint64 window = m_clock.elapsed() / m_windowMs;
    if (window == m_window)
        return;
    if (m_leftOutLines > 0)
    {
        std::vector<std::pair<qint64, QString>> most;
        for (auto it = m_leftOut.cbegin(); it != m_leftOut.cend(); ++it)
            most.emplace_back(it.value(), it.key());
        std::sort(most.begin(), most.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList named;
        for (size_t i = 0; i < most.size() && i < size_t(NamedAddresses); ++i)
            named << QString("'%1' (%2)").arg(most[i].second).arg(most[i].first);
        const qint64 others = qint64(most.size()) - qint64(named.size());
        QString from = named.join(QStringLiteral(", "));
        if (others > 0)
            from += QString(" and %1 more addresses").arg(others);
        if (m_leftOutOther > 0)
            from += QString(" and %1 lines from addresses not counted one by one").arg(m_leftOutOther);
        // The four texts go in with one call, so a place marker inside an address is not filled by
        // a later one. A summary nobody fetched is replaced here.
        m_summary = QString("%1 log lines of %4 were left out in the minute from %2 (settings %5), from %3")
                        .arg(m_leftOutLines)
                        .arg(m_windowStart.toString(QStringLiteral("HH:mm:ss")), from, m_labels.whose,
                             m_labels.settings);
    }
    m_window = window;
    m_windowStart = QDateTime::currentDateTime();
    m_serverBytes = 0;
    m_addressBytes.clear();
    m_leftOut.clear();
    m_leftOutLines = 0;
    m_leftOutOther = 0;
}

qint64 PeerLogBudget::lineBytes(const QString& text)
{
    // The text's length in UTF-8, as the file gets it, counted without
    // converting it: a surrogate pair's two units make four bytes.
    qint64 bytes = LineHeadBytes;
    // For instance, 'a' adds 1 byte, 'é' 2 and '€' 3.
    for (const QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
    return bytes;
}

bool PeerLogBudget::take(const QString& address, const QString& text, Kind kind)
{
    const qint64 bytes = lineBytes(text);
    std::lock_guard<std::mutex> lock(m_mutex);
    roll();
    // Chatter may use half of each budget, so that it leaves room for outcomes.
    const qint64 serverRoom = kind == Kind::Outcome ? m_perServer : m_perServer / 2;
    const qint64 addressRoom = kind == Kind::Outcome ? m_perAddress : m_perAddress / 2;
    auto it = m_addressBytes.find(address);
    // An address without an entry is refused once MaxAddresses are held, which bounds the table
    // until the next window.
    const bool known = it != m_addressBytes.end() || m_addressBytes.size() < MaxAddresses;
    const qint64 used = it != m_addressBytes.end() ? it.value() : 0;
    // Both kinds add to the same counters. With the default 4096 bytes per address, a line of 100
    // ASCII characters costs 196, so chatter alone stops after 10 lines (1960 of 2048) and
    // outcomes alone after 20 (3920 of 4096).
    if (known && used + bytes <= addressRoom && m_serverBytes + bytes <= serverRoom)
    {
        m_serverBytes += bytes;
        if (it == m_addressBytes.end())
            m_addressBytes.insert(address, bytes);
        else
            it.value() += bytes;
        return true;
    }
    ++m_leftOutLines;
    if (m_leftOut.contains(address) || m_leftOut.size() < MaxAddresses)
        ++m_leftOut[address];
    else
        ++m_leftOutOther;
    return false;
}

QString PeerLogBudget::summary()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    roll();
    QString text;
    text.swap(m_summary);
    return text;
}
} // namespace VexoCore
