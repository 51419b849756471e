#pragma once
// An RTMP ingest on loopback that refuses every publish: it shakes hands,
// accepts the connect and the stream, and answers the publish with an error
// status ("NetStream.Publish.BadName"), as an ingest does with a stream key
// it does not know; then it closes the connection. It counts the publishes
// it refused. Serves one connection at a time in its own thread; owned by
// the test, which may read the count from any thread.
#include <QString>
#include <atomic>
#include <thread>

class RtmpRefusingIngest
{
public:
    RtmpRefusingIngest();
    ~RtmpRefusingIngest();
    RtmpRefusingIngest(const RtmpRefusingIngest&) = delete;
    RtmpRefusingIngest& operator=(const RtmpRefusingIngest&) = delete;

    bool listening() const { return m_listener >= 0; }
    // "rtmp://127.0.0.1:<port>/live2"
    QString serverUrl() const;
    int refusedPublishes() const { return m_refused.load(); }

private:
    void serve();
    void refuse(int connection);

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_refused{0};
    std::thread m_thread;
};
