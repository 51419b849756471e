#pragma once
// What the media server's UDP peers punched, kept for a short time after the
// peers are released: for each punched local port, the client endpoint it
// punched to and the sign that asked for the peer. A live view through the
// relay may only bind such ports and send to such endpoints, so a relay user
// cannot aim the video at a host that never answered the punching.
// The peer release writes a record just before it frees the peer; the
// live-stream request reads them. Process-wide; any thread (one mutex).
// Bounded: a record goes KeepMs after it was written, and beyond MaxRecords
// the oldest go first.
#include <QHostAddress>
#include <QString>
#include <functional>

namespace ServerController
{
class PunchedPeerRecords
{
public:
    static constexpr qint64 KeepMs = 60000;
    static constexpr int MaxRecords = 4096;

    // Notes that the peer bound to localPort, asked for by sign, punched a
    // path to target:targetPort. A later record for the same local port
    // replaces the earlier one. Empty signs, null addresses and zero ports
    // are not noted.
    static void record(quint16 localPort, const QHostAddress& target, quint16 targetPort,
                       const QString& sign);
    // True when a record of this sign, still kept, names localPort and the
    // endpoint target:targetPort (IPv4 and its IPv6-mapped form are equal).
    static bool allows(const QString& sign, quint16 localPort, const QHostAddress& target,
                       quint16 targetPort);

    // Tests only: the records held, forgetting them all, and the clock (in
    // milliseconds) that times them (an empty function restores the steady
    // clock).
    static int count();
    static void clear();
    static void setClockForTests(std::function<qint64()> clock);
};
} // namespace ServerController
