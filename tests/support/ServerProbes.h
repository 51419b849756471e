#pragma once
// Test helpers that look at a media server process from outside: its
// /proc figures (memory, threads, open files and their limit), its "main"
// log files, a user's password in its database while it is stopped, and a
// loopback client on a plain socket that writes and never reads. Header
// only; use on the test's thread.
#include "ServerRun.h"

#include "vexoCore/Utils.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// procStatus (a field of /proc/<pid>/status) comes with ServerRun.h.

// The descriptors the process holds open.
inline int openFiles(qint64 pid)
{
    return int(
        QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Soft and hard limit of open files of a process, from /proc/<pid>/limits.
inline QPair<qint64, qint64> openFileLimits(qint64 pid)
{
    QFile f(QString("/proc/%1/limits").arg(pid));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("Max open files"))
            {
                const QList<QByteArray> parts = line.mid(14).simplified().split(' ');
                return {parts.value(0).toLongLong(), parts.value(1).toLongLong()};
            }
    return {-1, -1};
}

// Every byte of the "main" log files.
inline QByteArray logBytes(const ServerRun& run)
{
    QByteArray all;
    QDir folder(run.path("var/log/vexoDMS/main"));
    for (const QString& name : folder.entryList({"*.txt"}, QDir::Files, QDir::Name))
    {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

inline int countIn(const ServerRun& run, const QByteArray& text)
{
    return logBytes(run).count(text);
}

// Gives a user a password in the database of a stopped server.
inline bool setPassword(const QString& dbFile, const QString& sign, const QString& password)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(dbFile);
        if (db.open())
        {
            QSqlQuery update(db);
            update.prepare("UPDATE users SET pwd=:p WHERE sign=:s");
            update.bindValue(":p", VexoCore::Utils::getPwdHash(password));
            update.bindValue(":s", sign);
            ok = update.exec() && update.numRowsAffected() == 1;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A loopback client on a plain socket with a small receive buffer that
// writes and never reads: either at once (send waits until all is written)
// or what the socket takes now (queue, then pump again and again).
class NonReader
{
public:
    ~NonReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 64 * 1024;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    bool send(const QByteArray& bytes)
    {
        qint64 done = 0;
        while (done < bytes.size())
        {
            const ssize_t n =
                ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    void queue(const QByteArray& bytes) { m_out += bytes; }
    void pump()
    {
        while (m_sent < m_out.size())
        {
            const ssize_t n = ::send(m_fd, m_out.constData() + m_sent, size_t(m_out.size() - m_sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                return;
            m_sent += n;
        }
    }
    // Reads until the server has closed the connection; false when it is
    // still open after timeoutMs.
    bool readsToTheEnd(int timeoutMs)
    {
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buffer[65536];
        for (;;)
        {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0)
                return false;
        }
    }

private:
    int m_fd = -1;
    QByteArray m_out;
    qint64 m_sent = 0;
};
