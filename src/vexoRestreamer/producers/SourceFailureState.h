#pragma once
// What keeps a reader from its source now: the class of the last failed open
// attempt's reason ("unreachable", "refused", "unauthorized" or "other"),
// its text, and since when the attempts fail (the first failure of this
// outage, ms since the epoch). Cleared when the source opens. Written by the
// reader in its thread, read by request handlers in theirs (one mutex);
// owned by the reader.
#include <QString>
#include <QtGlobal>
#include <mutex>

namespace VexoStreamer
{
class SourceFailureState
{
public:
    static constexpr const char* Unreachable = "unreachable";
    static constexpr const char* Refused = "refused";
    static constexpr const char* Unauthorized = "unauthorized";
    static constexpr const char* Other = "other";

    struct Failure
    {
        QString kind;
        QString text;
        qint64 sinceMs = 0;
        int attempts = 0; // the failed attempts of this outage
        bool isEmpty() const { return kind.isEmpty(); }
    };

    // The class of a reason text of a failed open attempt.
    static QString classify(const QString& reason);

    // An open attempt failed for the reason given (a text without secrets).
    void failed(const QString& reason, qint64 nowMs);
    // The source opened.
    void reached();
    // The failure that lasts now; empty while the source is open.
    Failure current() const;

private:
    mutable std::mutex m_mutex;
    Failure m_failure;
};
} // namespace VexoStreamer
