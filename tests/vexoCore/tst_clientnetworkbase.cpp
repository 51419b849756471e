#include "FakeRelayServer.h"
#include "FreePort.h"
#include "ThreadStarted.h"
#include "vexoCore/clientNetwork/ClientNetworkBase.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace
{
// The smallest useful subclass: reads raw bytes, reports the connection like
// the message client does, and sends a ping frame that the fake answers.
class RawClient : public ClientNetworkBase
{
    Q_OBJECT
public:
    ~RawClient() override { quitAndWait(); }

    // Connection attempts made so far (each puts the socket into its
    // connecting state), failed or not.
    int attempts() const { return m_attempts; }

    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(m_receivedMutex);
        return m_received;
    }

protected:
    void run() override
    {
        ClientNetworkBase::run();
        connect(m_socket.data(), &QAbstractSocket::stateChanged, this,
                [this](QAbstractSocket::SocketState state)
                {
                    if (state == QAbstractSocket::ConnectingState)
                        ++m_attempts;
                });
        emit initFinished();
        exec();
    }
    void onSocketConnected() override
    {
        ClientNetworkBase::onSocketConnected();
        emit connectionState(true);
        slotStartPingTimer();
    }
    void onSocketReadyRead() override
    {
        const QByteArray bytes = m_socket->readAll();
        m_readBuffer.append(bytes);
        {
            std::lock_guard<std::mutex> lock(m_receivedMutex);
            m_received.append(bytes);
        }
        QByteArray frame;
        while (m_readBuffer.next(frame) != VexoCore::FrameReader::Next::None)
        {
            if (qUncompress(frame).contains("userSession_saPing"))
                emit stopgPongTimerSignal();
        }
    }
    void sendPing() override
    {
        writeToSocket(FakeRelayServer::frame(QJsonObject{{"FN", "userSession_trPing"}}), false);
        ClientNetworkBase::sendPing();
    }

private:
    mutable std::mutex m_receivedMutex;
    QByteArray m_received;
    std::atomic<int> m_attempts{0};
};

int countLines(const std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>& sink, const std::string& text)
{
    int count = 0;
    for (const std::string& line : sink->last_formatted())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// When each line with the text was logged (the logger's own clock), oldest first.
std::vector<std::chrono::system_clock::time_point>
lineTimes(const std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>& sink, const std::string& text)
{
    std::vector<std::chrono::system_clock::time_point> times;
    for (const spdlog::details::log_msg_buffer& line : sink->last_raw())
        if (std::string(line.payload.data(), line.payload.size()).find(text) != std::string::npos)
            times.push_back(line.time);
    return times;
}
} // namespace

class TestClientNetworkBase : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;

    std::unique_ptr<RawClient> startClient(quint16 port, bool usePing)
    {
        auto client = std::make_unique<RawClient>();
        client->setParam("host", "127.0.0.1");
        client->setParam("port", port);
        client->setParam("use_ping", usePing);
        client->setReconnectIntervalMs(300);
        client->setPingIntervalMs(600);
        client->setPongTimeoutMs(300);
        [&] { QVERIFY(ThreadStarted::startAndWait(client.get())); }();
        return client;
    }

private slots:
    void initTestCase()
    {
        m_sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
        spdlog::register_logger(std::make_shared<spdlog::logger>("main", m_sink));
    }
    void cleanupTestCase() { spdlog::drop("main"); }

    // Without a server it tries again on its interval (a server that comes
    // up is reached within one), and logs the first attempt only.
    void retriesOnItsIntervalWithoutServer()
    {
        const quint16 port = freeTcpPort();
        auto client = startClient(port, false);
        QSignalSpy state(client.get(), &ClientNetworkBase::connectionState);
        const int before = countLines(m_sink, "Try to connect to '127.0.0.1:");
        emit client->makeConnectionSignal();
        QTRY_VERIFY_WITH_TIMEOUT(client->attempts() >= 5, 30000);
        QCOMPARE(countLines(m_sink, "Try to connect to '127.0.0.1:") - before, 1);
        QVERIFY(client->isConnectionMode());
        QCOMPARE(state.count(), 0);
        QCOMPARE(client->amountConnected(), 0);

        QTcpServer late;
        QVERIFY(late.listen(QHostAddress::LocalHost, port));
        QTRY_COMPARE_WITH_TIMEOUT(client->amountConnected(), 1, 30000);
        QTRY_COMPARE(countLines(m_sink, QString("Connected to '127.0.0.1:%1'").arg(port).toStdString()), 1);
    }

    // Each change of the link's state is one line; while it stays down, one
    // attempt line per down-log interval, however often it tries.
    void logsChangesAndBoundedAttemptsWhileDown()
    {
        FakeRelayServer server;
        QVERIFY(server.listen());
        auto client = startClient(server.port(), false);
        client->setReconnectIntervalMs(100);
        client->setDownLogIntervalMs(1000);
        const std::string target = QString("'127.0.0.1:%1'").arg(server.port()).toStdString();
        const int attemptsBefore = countLines(m_sink, "Try to connect to " + target);
        emit client->makeConnectionSignal();
        QTRY_COMPARE(client->amountConnected(), 1);
        QTRY_COMPARE(countLines(m_sink, "Connected to " + target), 1);
        QCOMPARE(countLines(m_sink, "Try to connect to " + target) - attemptsBefore, 1);

        // Down, tried every 100 ms: the loss, then attempt lines at least the
        // down-log interval apart (as the lines' own times show), and they go on.
        server.close();
        QTRY_COMPARE(countLines(m_sink, "Connection to " + target + " lost"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(countLines(m_sink, "Try to connect to " + target) - attemptsBefore - 1 >= 3,
                                 30000);
        emit client->closeConnectionSignal();
        const auto lost = lineTimes(m_sink, "Connection to " + target + " lost");
        const auto attempts = lineTimes(m_sink, "Try to connect to " + target);
        QCOMPARE(lost.size(), size_t(1));
        std::vector<std::chrono::system_clock::time_point> whileDown;
        for (const auto& t : attempts)
            if (t >= lost.front())
                whileDown.push_back(t);
        QVERIFY(whileDown.size() >= 3);
        for (size_t i = 1; i < whileDown.size(); ++i)
        {
            const auto gap =
                std::chrono::duration_cast<std::chrono::milliseconds>(whileDown[i] - whileDown[i - 1])
                    .count();
            // The logger's clock is the wall clock: a little slack for its steps.
            QVERIFY2(gap >= 990, qPrintable(QString::number(gap)));
        }
    }

    void reconnectsAboutHalfASecondAfterLoss()
    {
        FakeRelayServer server;
        QVERIFY(server.listen());
        auto client = startClient(server.port(), false);
        client->setReconnectIntervalMs(120000); // only the loss pause may bring it back soon
        QSignalSpy state(client.get(), &ClientNetworkBase::connectionState);
        QSignalSpy count(client.get(), &ClientNetworkBase::amountConnectedChanged);
        emit client->makeConnectionSignal();
        QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(state.count(), 1, 10000);
        QCOMPARE(state.at(0).at(0).toBool(), true);
        QCOMPARE(count.at(0).at(0).toLongLong(), 1);

        QElapsedTimer clock;
        clock.start();
        server.dropClients();
        // Back after the short loss pause, long before the reconnect interval.
        QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 2, 30000);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 400, qPrintable(QString::number(elapsed)));
        QTRY_COMPARE_WITH_TIMEOUT(state.count(), 3, 10000);
        QCOMPARE(state.at(1).at(0).toBool(), false);
        QCOMPARE(state.at(2).at(0).toBool(), true);
        QTRY_COMPARE(client->amountConnected(), 2);
        QCOMPARE(count.last().at(0).toLongLong(), 2);
    }

    void closeStopsReconnectingUntilAskedAgain()
    {
        FakeRelayServer server;
        QVERIFY(server.listen());
        auto client = startClient(server.port(), false);
        QSignalSpy state(client.get(), &ClientNetworkBase::connectionState);
        emit client->makeConnectionSignal();
        QTRY_COMPARE_WITH_TIMEOUT(state.count(), 1, 10000);
        emit client->closeConnectionSignal();
        QTRY_COMPARE_WITH_TIMEOUT(state.count(), 2, 10000);
        QCOMPARE(state.at(1).at(0).toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 0, 10000);
        const int attempts = client->attempts();
        // A like client started now has tried again four times on the same
        // interval: this one would have tried by then.
        auto peer = startClient(freeTcpPort(), false);
        emit peer->makeConnectionSignal();
        QTRY_VERIFY_WITH_TIMEOUT(peer->attempts() >= 5, 30000);
        QCOMPARE(client->attempts(), attempts);
        QCOMPARE(server.acceptedCount(), 1);
        QVERIFY(!client->isConnectionMode());
        QVERIFY(!client->isConnected());

        emit client->makeConnectionSignal();
        QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 2, 10000);
        QTRY_VERIFY(client->isConnected());
    }

    void pingWithoutPongDropsAndReconnects_data()
    {
        QTest::addColumn<bool>("serverAnswers");
        QTest::newRow("silent server") << false;
        QTest::newRow("answering server") << true;
    }
    void pingWithoutPongDropsAndReconnects()
    {
        QFETCH(bool, serverAnswers);
        FakeRelayServer server;
        server.setAnswerPings(serverAnswers);
        QVERIFY(server.listen());
        auto client = startClient(server.port(), true);
        client->setReconnectIntervalMs(5000);
        // Answered pings: a pong may take its time on a busy machine, but
        // pings go on well past the point where one left unanswered would
        // have dropped the link (the first ping plus the pong time-out).
        if (serverAnswers)
            client->setPongTimeoutMs(2000);
        emit client->makeConnectionSignal();
        QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 1, 10000);
        QElapsedTimer clock;
        clock.start();
        if (serverAnswers)
        {
            QTRY_VERIFY_WITH_TIMEOUT(server.messagesWithFn("userSession_trPing").size() >= 6, 60000);
            QCOMPARE(server.acceptedCount(), 1);
            return;
        }
        // ping 600 ms + pong 300 ms, then the 500 ms pause.
        QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 2, 30000);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
        QVERIFY(server.messagesWithFn("userSession_trPing").size() >= 1);
    }

    void writesFromOtherThreadsInEmissionOrder()
    {
        FakeRelayServer server;
        QVERIFY(server.listen());
        auto client = startClient(server.port(), false);
        emit client->makeConnectionSignal();
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 10000);
        QByteArray expected;
        for (int i = 0; i < 200; ++i)
        {
            const QByteArray part = QByteArray("part") + QByteArray::number(i) + ";";
            expected += part;
            if (i % 2)
                emit client->sendMessageSignal(part, true);
            else
                emit client->sendMessageSignal(part);
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.rawReceived(), expected, 10000);
    }

    void pingOffMakesNoTimers()
    {
        FakeRelayServer server;
        QVERIFY(server.listen());
        auto client = startClient(server.port(), false);
        emit client->makeConnectionSignal();
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 10000);
        // A like client with ping on, connected after this one, has pinged
        // its server twice: this one would have pinged by then.
        FakeRelayServer peerServer;
        QVERIFY(peerServer.listen());
        auto peer = startClient(peerServer.port(), true);
        emit peer->makeConnectionSignal();
        QTRY_VERIFY_WITH_TIMEOUT(peerServer.messagesWithFn("userSession_trPing").size() >= 2, 30000);
        QCOMPARE(server.messagesWithFn("userSession_trPing").size(), 0);
        QCOMPARE(server.acceptedCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestClientNetworkBase)
#include "tst_clientnetworkbase.moc"
