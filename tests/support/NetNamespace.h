#pragma once
// Test helper: a network namespace of the test's own, joined to this one by
// a veth pair, so that a test reaches a server on this machine from an
// address that is not loopback (the host side is 10.231.N.1, the namespace
// side 10.231.N.2, N a subnet no other namespace of a running test and no
// interface of this machine has). Needs the right to change
// the network (root); valid() says whether it could be made and error()
// why not. Removed again on destruction. Use on one thread (the test's).
#include <QHostAddress>
#include <QString>

#include <sys/socket.h>

class NetNamespace
{
public:
    NetNamespace();
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool valid() const { return m_valid; }
    QString error() const { return m_error; }
    // The name that "ip netns exec" takes to run a program inside.
    QString name() const { return m_name; }
    // This machine's address as seen from inside the namespace.
    QHostAddress hostAddress() const;
    // The namespace's own address.
    QHostAddress innerAddress() const;

    // A TCP socket made inside the namespace and connected to host:port;
    // -1 on failure. The caller owns the descriptor.
    int connectFromInside(const QHostAddress& host, quint16 port) const;
    // A TCP socket made inside the namespace from its address local (IPv4
    // or IPv6) and connected to host:port, waiting up to 10 s; -1 on
    // failure. Non-blocking; the caller owns the descriptor.
    int connectFrom(const QHostAddress& local, const QHostAddress& host, quint16 port) const;
    // A TCP socket (non-blocking) of the family made inside the namespace,
    // not yet bound or connected; -1 on failure. The caller owns it.
    int socketInside(int family) const;
    // The socket address of address:port (IPv4 or IPv6); *size its length.
    static sockaddr_storage socketAddress(const QHostAddress& address, quint16 port, socklen_t* size);

    // More addresses of the namespace's own: count IPv4 ones in its /24
    // (10.231.N.10 and on), or count IPv6 ones in one /64 (fd00:231:N::100
    // and on, this machine being fd00:231:N::1). False when one could not
    // be added.
    bool addInnerAddresses(int count);
    bool addInnerAddresses6(int count);
    // Instead of addInnerAddresses6: count IPv6 addresses of the namespace's
    // own, each in a /64 of its own within one /60 (fd00:231:N:i::100, this
    // machine being fd00:231:N::1 as before).
    bool addInnerAddresses60(int count);
    QHostAddress innerAddress60(int index) const;
    // Instead of the two above: count IPv6 addresses of the namespace's own,
    // each in a /48 of its own within one /32 (fd01:N:i::100), this machine
    // being hostAddress32() (fd01:N::1), so that peers come from many networks.
    bool addInnerAddresses48(int count);
    QHostAddress innerAddress48(int index) const;
    QHostAddress hostAddress32() const;
    QHostAddress innerAddress(int index) const;
    QHostAddress hostAddress6() const;
    QHostAddress innerAddress6(int index) const;

private:
    // A socket of the family and type made inside the namespace; -1 on failure.
    int makeSocketInside(int family, int type) const;
    bool ip(const QStringList& args);
    // A free subnet number (1 to 250), locked for this object; 0 if none.
    int takeSubnet(qint64 pid);

    QString m_name;
    QString m_hostLink;
    QString m_innerLink;
    int m_subnet = 0;
    int m_lockFd = -1;
    bool m_valid = false;
    QString m_error;
};
