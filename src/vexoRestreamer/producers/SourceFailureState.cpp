/*
 * Sorts the text of a failed open into a class and keeps it, with a shortened message, as one
 * running outage: failed() extends it, reached() ends it and current() copies it.
 */
#include "vexoRestreamer/producers/SourceFailureState.h"

#include <QRegularExpression>

namespace VexoStreamer
{
namespace
{
// The longest reason text kept; FFmpeg's lines are far shorter.
constexpr int MaxTextLength = 300;

// Trimming comes first because the pattern is anchored at the start; the cut comes last, so the
// prefix uses up none of the length.
QString withoutContextPrefix(const QString& reason)
{
    // "[tcp @ 0x5581...] Connection to ... failed" keeps the message.
    static const QRegularExpression prefix(QStringLiteral("^\\[[^\\]]*@ 0x[0-9a-fA-F]+\\]\\s*"));
    return reason.trimmed().remove(prefix).left(MaxTextLength);
}
} // namespace

QString SourceFailureState::classify(const QString& reason)
{
    // "method DESCRIBE failed: 401 Unauthorized", "Server returned 401
    // Unauthorized (authorization failed)".
    if (reason.contains(QLatin1String("Unauthorized"), Qt::CaseInsensitive))
        return Unauthorized;
    if (reason.contains(QLatin1String("Connection refused"), Qt::CaseInsensitive))
        return Refused;
    // The first match wins, and "Connection timed out" lands here; an empty reason falls through
    // to Other.
    static const QRegularExpression unreachable(
        QStringLiteral("No route to host|Network is unreachable|Host is unreachable|timed out"),
        QRegularExpression::CaseInsensitiveOption);
    if (reason.contains(unreachable))
        return Unreachable;
    return Other;
}

void SourceFailureState::failed(const QString& reason, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // classify() never gives an empty kind, so only an outage's first failure sets the time:
    // failures at 1000 and 2000 leave sinceMs 1000, attempts 2.
    if (m_failure.isEmpty())
        m_failure.sinceMs = nowMs;
    ++m_failure.attempts;
    m_failure.kind = classify(reason);
    m_failure.text = withoutContextPrefix(reason);
}

void SourceFailureState::reached()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failure = Failure();
}

SourceFailureState::Failure SourceFailureState::current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}
} // namespace VexoStreamer
