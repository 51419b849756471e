#pragma once
// When each remote client (by its relay sign) last sent something through
// the relay link, so that the streams of a client that fell silent can be
// released: a client pings every 20 s, so SilenceBoundMs without a message
// means it is gone although the relay never said so. Only signs heard within
// the bound are kept, so the record stays bounded by what the relay brings.
// Thread: used by the relay link's message handler in the link's thread;
// the test clock is process-wide and set before use. Owned by the handler.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace VexoServerMediaClientP2P
{
class RelayPeerActivity
{
public:
    // Three missed pings.
    static constexpr qint64 SilenceBoundMs = 60000;

    // The sign sent a message now.
    void noteActivity(const QString& sign);
    // The signs silent for longer than the bound, forgotten here.
    QStringList takeSilent();
    void forget(const QString& sign);
    void clear();

    // Tests only: the clock (milliseconds) that times the silence; an empty
    // function restores the steady clock.
    static void setClockForTests(std::function<qint64()> clock);

private:
    static qint64 now();

    QHash<QString, qint64> m_lastHeard;
};
} // namespace VexoServerMediaClientP2P
