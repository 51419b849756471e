// Server transport benchmark: N loopback clients each play ping-pong with an
// echoing connection thread (one small message per frame), for a fixed time.
// Prints frames per second (both directions) and round-trip latency.
// Usage: bench_serverTransport [seconds per row, default 3]
#include "vexoServerController/threads/tcpServer/TcpServerManager.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

#include "vexoCore/serverNetwork/FrameReader.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using VexoCore::DTO;
using VexoCore::SharedPointerEx;
using VexoCore::WireFrame;

namespace
{
class EchoConnection : public VexoTcpPeerConnectionBase
{
    Q_OBJECT
public:
    // The thread is ended here, while this class's part still exists, because run() and
    // parseCommand() are overridden in it and may still be executing.
    ~EchoConnection() override { quitAndWait(); }

protected:
    void run() override
    {
        VexoTcpPeerConnectionBase::run();
        emit initFinished();
        exec();
    }
    void parseCommand(const DTO& dto) override
    {
        // Copying the request keeps "_receiver" and "seq" in the echo; only FN is replaced.
        DTO answer(dto);
        answer.insert("FN", "bench_saEcho");
        sendMessageSlot(DTO::makeShared(answer));
    }
};

class EchoServer : public VexoTcpServerBase
{
    Q_OBJECT
protected:
    void incomingConnection(qintptr descriptor) override
    {
        acceptConnection(descriptor, SharedPointerEx<VexoTcpPeerConnectionBase>(new EchoConnection));
    }
};

// One client: sends a message, waits for the echo, sends the next.
struct Client
{
    QTcpSocket socket;
    VexoCore::FrameReader reader;
    // One timer per client is enough because a client has at most one message under way.
    QElapsedTimer sent;
    // Points at the vector in runRow() that every client of the row appends to; it needs no lock,
    // as all the sockets are served by the one event loop there.
    std::vector<qint64>* latencies = nullptr;
    qint64 roundTrips = 0;
    bool running = true;

    void sendOne()
    {
        sent.start();
        const DTO dto{{"FN", "bench_trEcho"}, {"_receiver", "1"}, {"seq", double(roundTrips)}};
        socket.write(WireFrame::encode(WireFrame::arrayText(dto)));
    }
    void onReady()
    {
        reader.append(socket.readAll());
        QByteArray payload;
        // One read may bring part of a frame or several, so frames are taken until the reader has
        // no complete one left.
        while (reader.next(payload) == VexoCore::FrameReader::Next::Frame)
        {
            // Must be read before sendOne(), which restarts the timer.
            latencies->push_back(sent.nsecsElapsed());
            ++roundTrips;
            if (running)
                sendOne();
        }
    }
};

struct Row
{
    int clients;
    double framesPerSecond;
    double p50us;
    double p99us;
};

Row runRow(quint16 port, int clients, int seconds)
{
    std::vector<qint64> latencies;
    // Room for 1,048,576 samples up front, so the vector does not reallocate during the timing
    // until a row exceeds that.
    latencies.reserve(1 << 20);
    std::vector<std::unique_ptr<Client>> list;
    for (int i = 0; i < clients; ++i)
    {
        auto c = std::make_unique<Client>();
        c->latencies = &latencies;
        c->socket.connectToHost(QHostAddress::LocalHost, port);
        c->socket.waitForConnected(10000);
        c->socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Moving the unique_ptr into the list leaves the Client where it is, so the pointer held
        // by the lambda stays valid.
        Client* raw = c.get();
        QObject::connect(&c->socket, &QTcpSocket::readyRead, [raw] { raw->onReady(); });
        list.push_back(std::move(c));
    }
    QElapsedTimer total;
    total.start();
    // One message per client sets the exchange going; from then on each echo triggers the next
    // send in onReady().
    for (auto& c : list)
        c->sendOne();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    for (auto& c : list)
        c->running = false;
    // The rate uses the time measured, not the nominal seconds, since the loop may end a little
    // late.
    const double elapsed = total.nsecsElapsed() / 1e9;
    qint64 trips = 0;
    for (auto& c : list)
        trips += c->roundTrips;
    for (auto& c : list)
        c->socket.abort();

    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p)
    {
        if (latencies.empty())
            return 0.0;
        // With 1000 samples, p = 0.50 picks index 500 of the sorted values; 85000 ns there gives
        // 85.0 us.
        return latencies[std::min(latencies.size() - 1, size_t(p * latencies.size()))] / 1000.0;
    };
    // A round trip is two frames, one each way: 30000 trips in 3 s give 20000 frames per second.
    return Row{clients, 2.0 * trips / elapsed, pct(0.50), pct(0.99)};
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 in atoi and is raised to 1 second.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    SharedPointerEx<EchoServer> server(new EchoServer);
    SharedPointerEx<TcpServerManager> manager(new TcpServerManager);
    // Port 0 lets the system choose a free port, which is read back from the server once it is up.
    manager->setParam("port", 0);
    manager->setSpVexoTcpServerBase(server);
    server->setSpVexoTcpServerManagerBase(manager);
    QEventLoop ready;
    // Queued, so that the quit is handled inside ready.exec() even when the signal comes before
    // that loop runs; a direct quit would then be lost and the wait would not end.
    QObject::connect(manager.data(), &VexoCore::VexoThreadBase::initFinished, &ready, &QEventLoop::quit,
                     Qt::QueuedConnection);
    manager->start();
    ready.exec();
    const quint16 port = server->serverPort();

    std::printf("Server transport, loopback ping-pong, %d s per row, one small message per frame\n", seconds);
    std::printf("%8s | %14s | %12s | %12s\n", "clients", "frames/s", "p50 RTT us", "p99 RTT us");
    std::printf("---------+----------------+--------------+-------------\n");
    for (int clients : {1, 8, 64})
    {
        const Row row = runRow(port, clients, seconds);
        std::printf("%8d | %14.0f | %12.1f | %12.1f\n", row.clients, row.framesPerSecond, row.p50us,
                    row.p99us);
        std::fflush(stdout);
        QThread::msleep(300);
    }
    manager->shutdown();
    return 0;
}

#include "bench_serverTransport.moc"
