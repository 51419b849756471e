/*
 * Turns the kernel's text tables into entries, splitting each line at white space and reading
 * ports, state and queue sizes as hexadecimal. A table that cannot be opened is passed over, so an
 * empty list can mean no sockets or no readable table.
 */
#include "SocketTable.h"

#include <QFile>

namespace SocketTable
{
namespace
{
// The port of an "address:PORT" field (hex).
quint16 portOf(const QByteArray& field)
{
    // Cuts after the last colon: "0100007F:1F90" gives 0x1F90, port 8080.
    return quint16(field.mid(field.lastIndexOf(':') + 1).toUInt(nullptr, 16));
}
} // namespace

QList<Entry> read(std::initializer_list<const char*> tables, const QString& pid)
{
    QList<Entry> entries;
    for (const char* table : tables)
    {
        QFile file(QString("/proc/%1/net/%2").arg(pid, QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // sl local_address rem_address st tx_queue:rx_queue ...
        for (const QByteArray& line : file.readAll().split('\n'))
        {
            const QList<QByteArray> fields = line.simplified().split(' ');
            bool numbered = false;
            // A row's "12:" loses its colon and parses as 12, while the heading's "sl" becomes "s"
            // and fails.
            fields.value(0).chopped(1).toInt(&numbered); // "12:"; the heading line is not
            if (fields.size() < 5 || !numbered)
                continue;
            const QList<QByteArray> queues = fields[4].split(':');
            Entry entry;
            entry.localPort = portOf(fields[1]);
            entry.remotePort = portOf(fields[2]);
            entry.state = fields[3].toInt(nullptr, 16);
            entry.sendQueue = queues.value(0).toLongLong(nullptr, 16);
            entry.receiveQueue = queues.value(1).toLongLong(nullptr, 16);
            entries << entry;
        }
    }
    return entries;
}
} // namespace SocketTable
