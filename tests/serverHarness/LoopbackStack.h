#pragma once
// Test helper: the server transport alone on a free loopback port, with
// connections that do no sign-in: a message {"register": sign} registers the
// connection under that sign, {"throw": ...} makes the handler fail, and
// every message is recorded. Create and destroy on the test's main thread.
#include "vexoServerController/threads/tcpServer/TcpServerManager.h"
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnection.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

#include <QList>
#include <atomic>
#include <mutex>

// Messages handed on by the connections, in arrival order, from any thread.
struct MessageRecorder
{
    std::mutex mutex;
    QList<VexoCore::DTO> messages;
    // The bytes all connections held (ConnectionCaps::heldTotal) while the
    // last message was handled.
    std::atomic<qint64> heldWhileHandled{-1};

    void add(const VexoCore::DTO& dto);
    QList<VexoCore::DTO> all();
    // The "n" values of the messages that carry one.
    QList<int> numbers();
};

class RecordingConnection : public VexoTcpPeerConnectionBase
{
    Q_OBJECT
public:
    explicit RecordingConnection(MessageRecorder* recorder) : m_recorder(recorder) {}
    ~RecordingConnection() override { quitAndWait(); }

protected:
    void run() override;
    void parseCommand(const VexoCore::DTO& dto) override;

private:
    MessageRecorder* m_recorder;
};

class RecordingServer : public VexoTcpServerBase
{
    Q_OBJECT
public:
    MessageRecorder recorder;

protected:
    void incomingConnection(qintptr descriptor) override;
};

struct LoopbackStack
{
    VexoCore::SharedPointerEx<RecordingServer> server{new RecordingServer};
    VexoCore::SharedPointerEx<TcpServerManager> manager{new TcpServerManager};
    VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> table{new VexoGlobalTableConnection};

    explicit LoopbackStack(quint16 port = 0);
    ~LoopbackStack();
    // Starts the listener thread; true once it listens (or has failed and
    // gone on into its loop).
    bool start();
    quint16 port() const { return server->serverPort(); }
};
