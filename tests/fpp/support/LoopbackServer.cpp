/*
 * Serves a payload on a free loopback port from a thread of its own, one client after another, and
 * keeps each socket open. The constructor binds and reads the port before it starts the thread, so
 * the port is fixed once the object exists. The destructor raises the stop flag and joins before
 * it closes the sockets, so the client list needs no lock.
 */
#include "LoopbackServer.h"

#include <QFile>
#include <QString>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fppTest
{
namespace
{
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
int boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}
} // namespace

LoopbackServer::LoopbackServer(QByteArray payload) : m_payload(std::move(payload))
{
    m_listenFd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // Port 0 lets the system pick a free one; boundPort then asks which it was.
    sockaddr_in address = loopback(0);
    bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(m_listenFd, 8);
    m_port = boundPort(m_listenFd);
    m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer()
{
    m_stop = true;
    m_thread.join();
    for (int fd : m_clients)
        ::close(fd);
    ::close(m_listenFd);
}

void LoopbackServer::run()
{
    while (!m_stop)
    {
        // Waits at most 50 ms at a time, so the stop flag is noticed even when no client comes.
        pollfd p{m_listenFd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int client = accept(m_listenFd, nullptr, nullptr);
        if (client < 0)
            continue;
        m_clients.push_back(client);
        ++m_accepted;
        qsizetype sent = 0;
        while (sent < m_payload.size() && !m_stop)
        {
            // A send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a closed
            // connection into an error instead of a SIGPIPE that would end the process.
            const ssize_t n =
                ::send(client, m_payload.constData() + sent, size_t(m_payload.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
    }
}

bool isListening(int port)
{
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QString local = QString("0100007F:%1").arg(port, 4, 16, QChar('0')).toUpper();
    const QString any = QString("00000000:%1").arg(port, 4, 16, QChar('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n'))
    {
        const QStringList fields = QString::fromLatin1(line).simplified().split(' ');
        // Field 1 is the local address and field 3 the state, where 0A means listening.
        if (fields.size() > 3 && (fields[1] == local || fields[1] == any) && fields[3] == "0A")
            return true;
    }
    return false;
}
} // namespace fppTest
