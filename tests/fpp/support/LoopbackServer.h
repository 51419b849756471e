#pragma once
// A TCP listener on 127.0.0.1 (free port) for time-out tests: it accepts
// connections, sends an optional payload once, and then stays silent with
// the connection open until it is destroyed.
#include <QByteArray>
#include <atomic>
#include <thread>
#include <vector>

namespace fppTest
{
class LoopbackServer
{
public:
    explicit LoopbackServer(QByteArray payload = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    void run();

    QByteArray m_payload;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::vector<int> m_clients;
    std::thread m_thread;
};

// Whether something listens on 127.0.0.1:port (reads /proc/net/tcp).
bool isListening(int port);
} // namespace fppTest
