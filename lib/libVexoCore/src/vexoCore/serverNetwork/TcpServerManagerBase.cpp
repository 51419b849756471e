#include "vexoCore/serverNetwork/TcpServerManagerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/serverNetwork/TcpServerBase.h"

#include <spdlog/spdlog.h>
#include <stdexcept>
#include <sys/socket.h>

namespace VexoCore
{
namespace
{
std::runtime_error lineError(const QString& where, int line, const QString& text)
{
    return std::runtime_error(
        QString("'%1', line: '%2' descriptions: '%3'.").arg(where).arg(line).arg(text).toStdString());
}
} // namespace

TcpServerManagerBase::TcpServerManagerBase() = default;

TcpServerManagerBase::~TcpServerManagerBase()
{
    quitAndWait();
    _tcp_server.reset();
}

void TcpServerManagerBase::setSpTcpServerBase(SharedPointerEx<TcpServerBase> server)
{
    server->moveToThread(this); // throws the null-pointer error for a null server
    // Before this thread frees its event dispatcher, nothing more is posted to the server.
    connect(this, &QThread::finished, server.data(), &TcpServerBase::closePosts, Qt::DirectConnection);
    _tcp_server = server;
}

SharedPointerEx<TcpServerBase> TcpServerManagerBase::spTcpServerBase() const
{
    return _tcp_server;
}

void TcpServerManagerBase::shutdown()
{
    quitAndWait();
    if (_tcp_server.isNull())
        return;
    _tcp_server->releaseAllConnections();
    _tcp_server->setSpTcpServerManagerBase(SharedPointerEx<TcpServerManagerBase>());
}

void TcpServerManagerBase::run()
{
    if (_tcp_server.isNull())
        throw lineError(QString(Q_FUNC_INFO), __LINE__, QStringLiteral("'_tcp_server' is null"));
    if (!params().contains(QStringLiteral("port")))
        throw lineError(QString(Q_FUNC_INFO), __LINE__, QStringLiteral("Listen port doesn't set"));

    const QVariant port = paramsValue(QStringLiteral("port"));
    if (_tcp_server->listen(QHostAddress::Any, quint16(port.toUInt())))
    {
        // Qt listens with a queue of 50 connections not yet accepted. Past
        // it the kernel drops a connection's handshake, and the client
        // waits for its retries (1 s, then 3 s) although the server would
        // take it at once: peers that open hundreds of connections at a
        // time (each refused or given way in a moment) would cost every
        // client behind them seconds. The system's own bound applies.
        ::listen(int(_tcp_server->socketDescriptor()), SOMAXCONN);
        emit listeningStarted();
        return;
    }
    const QString text = QString("Failed to start server! Error is: '%1', port='%2'")
                             .arg(_tcp_server->errorString(), port.toString());
    spdlog::default_logger()->warn("{}", text.toStdString());
    emit listenFailed();
    QThread::sleep(1);
}
} // namespace VexoCore
