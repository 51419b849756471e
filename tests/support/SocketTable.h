#pragma once
// The kernel's socket tables (/proc/<pid>/net/tcp, tcp6, udp, udp6) as the
// tests read them: which sockets are there, in which state, and how many
// bytes wait in their queues. A function, no state: any thread.
#include <QList>
#include <QString>
#include <initializer_list>

namespace SocketTable
{
// TCP states as the tables write them.
constexpr int Established = 0x01;
constexpr int Listening = 0x0A;

struct Entry
{
    quint16 localPort = 0;
    quint16 remotePort = 0;
    int state = 0;
    // A connection's bytes not yet sent or acknowledged, and those received
    // that its program has not read; a listening socket's receive queue is
    // its connections not yet taken in.
    qint64 sendQueue = 0;
    qint64 receiveQueue = 0;
};

// The entries of the named tables ("tcp", "tcp6", "udp", "udp6") as the
// network namespace of process pid sees them ("self": this process).
QList<Entry> read(std::initializer_list<const char*> tables, const QString& pid = "self");
} // namespace SocketTable
