#pragma once
// A fake YouTube and OAuth provider on loopback for the client's suites: one
// HTTP/1.1 answer per request, chosen by the request's path; every request
// is kept (method, path with query, body).
// Thread: the test's main thread. Owner: the suite.
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

class FakeYoutubeProvider : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        bool silent = false; // never answers
        QByteArray contentType = "application/json";
        QByteArray extraHeaders; // whole header lines, each ending in "\r\n"
    };
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray body;
    };

    FakeYoutubeProvider()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FakeYoutubeProvider::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return QString("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QMap<QByteArray, Answer> answers; // by path without query
    QList<Request> requests;
    int count(const QByteArray& path) const
    {
        int n = 0;
        for (const Request& r : requests)
            if (r.target.split('?').first() == path)
                ++n;
        return n;
    }
    // The last request of a path, or an empty one.
    Request last(const QByteArray& path) const
    {
        for (int i = requests.size() - 1; i >= 0; --i)
            if (requests[i].target.split('?').first() == path)
                return requests[i];
        return Request();
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
        {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        int length = 0;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        if (buffer.size() < end + 4 + length)
            return;
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        Request request{first.value(0), first.value(1), buffer.mid(end + 4, length)};
        buffer.clear();
        requests << request;
        const Answer answer = answers.value(request.target.split('?').first(), Answer{404, "{}", false});
        if (answer.silent)
            return;
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) +
                      " X\r\nContent-Type: " + answer.contentType + "\r\n" + answer.extraHeaders +
                      "Content-Length: " + QByteArray::number(answer.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + answer.body);
        socket->flush();
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
