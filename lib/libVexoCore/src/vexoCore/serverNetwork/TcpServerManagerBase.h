#pragma once
// Listener thread of the media server: owns the listening TcpServerBase and
// listens from inside its own thread, so connections are accepted there and
// not in the main thread. Made and owned by start-up (a singleton); the
// thread parameter "port" holds the port to listen on. Subclasses override
// run(): call this run() first, then enter the event loop.
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/singleton/SharedPointerEx.h"

namespace VexoCore
{
class TcpServerBase;

class TcpServerManagerBase : public VexoThreadBase
{
    Q_OBJECT
public:
    TcpServerManagerBase();
    ~TcpServerManagerBase() override;

    // Keeps the server and moves it into this thread; null throws.
    void setSpTcpServerBase(SharedPointerEx<TcpServerBase> server);
    SharedPointerEx<TcpServerBase> spTcpServerBase() const;

    // Orderly stop: ends the listener thread, then every connection thread,
    // and breaks the server <-> manager and server <-> connection links so
    // that all of them can be destroyed. Call from the owning thread.
    void shutdown();

signals:
    void listeningStarted();
    void listenFailed();

protected:
    // Listens on every address at the "port" parameter. Throws when the server
    // or the port is missing; a failed listen is logged, reported with
    // listenFailed() and followed by a one-second pause.
    void run() override;

private:
    SharedPointerEx<TcpServerBase> _tcp_server;
};
} // namespace VexoCore
