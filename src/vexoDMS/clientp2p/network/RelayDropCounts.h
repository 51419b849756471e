#pragma once
// What remote clients cost the log and the relay road, counted per minute
// by relay sign: the relayed requests dropped unrun (a wrong or empty relay
// key, or a sender with too many requests waiting), the frames dropped
// unread while the link was behind (by their first request's sender; the
// empty sign for those whose sender was not read), and the failures of run
// requests, the RECEIVE lines of their frames and the SEND lines of their
// answers past a few lines per client; one summary line per kind and minute stands for them. Also bounds the
// key replies (a client told its key is wrong a few times a minute, not once per request). At most NamedPeers
// signs are named in a line (those that sent most); past MaxPeers signs in a minute the rest are counted
// together. Thread: the relay link's thread (its message handler); owned by the handler.
#include <QHash>
#include <QString>
#include <QStringList>

namespace VexoServerMediaClientP2P
{
class RelayDropCounts
{
public:
    enum class Reason
    {
        WrongKey,
        EmptyKey,
        QueueFull,
        // A frame (not a request) dropped unread while the link was behind.
        Unread
    };
    static constexpr int MaxPeers = 4096;
    static constexpr int NamedPeers = 8;

    static constexpr int KeyAnswersPerPeer = 10;
    static constexpr int KeyAnswers = 600;
    static constexpr int FailureLinesPerPeer = 16;
    static constexpr int FailureLines = 128;
    static constexpr int ReceiveLinesPerPeer = 32;
    static constexpr int ReceiveLines = 512;
    // SEND lines of the answers to a client (a refused request's answer
    // among them).
    static constexpr int SendLinesPerPeer = 32;
    static constexpr int SendLines = 512;

    void count(Reason reason, const QString& peer, qint64 requests = 1);
    // True when the client may be told of its wrong key (then counted).
    bool mayAnswerKey(const QString& peer);
    // True when a failure of the client's request may be logged (then
    // counted); false when it is counted for the summary instead.
    bool mayLogFailure(const QString& peer);
    // The same for the RECEIVE line of a frame of the client's requests.
    bool mayLogReceived(const QString& peer);
    // The same for the SEND line of an answer to the client.
    bool mayLogSent(const QString& peer);
    // Whether mayLogReceived would be true, without counting anything.
    bool wouldLogReceived(const QString& peer) const;
    // The summary lines of what was counted since the last call ("the last
    // minute": called once a minute), and a fresh minute.
    QStringList takeLines();

private:
    struct Counts
    {
        qint64 total = 0;
        qint64 emptyKey = 0;
        qint64 unnamed = 0; // from signs past MaxPeers
        QHash<QString, qint64> byPeer;
        void add(const QString& peer, qint64 requests = 1);
        QString from(const QString& what = QStringLiteral("requests")) const;
    };
    // Within a per-client and an overall bound; counts an entry.
    static bool withinBounds(QHash<QString, int>& used, int& total, const QString& peer, int perPeer,
                             int all);

    Counts m_wrongKey;
    Counts m_queueFull;
    Counts m_unread;
    Counts m_unloggedFailures;
    Counts m_unloggedReceived;
    Counts m_unloggedSent;
    QHash<QString, int> m_receiveLines;
    int m_receiveLinesTotal = 0;
    QHash<QString, int> m_sendLines;
    int m_sendLinesTotal = 0;
    QHash<QString, int> m_keyAnswers;
    int m_keyAnswersTotal = 0;
    QHash<QString, int> m_failureLines;
    int m_failureLinesTotal = 0;
};
} // namespace VexoServerMediaClientP2P
