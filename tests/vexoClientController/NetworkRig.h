/*
 * Runs a real client network thread against a fake relay server on loopback, so a test can
 * exercise sending, receiving and reconnecting end to end. Messages go from the thread to the
 * router, which turns those for two controller names into signals a test can connect to. start()
 * has to come first, then connectNow(), as the second needs a running event loop in the thread.
 * The network is handed to the controllers through a static setter, so two rigs must not live at
 * the same time.
 */
#pragma once
// Test rig: a fake relay server on loopback and a started network thread with a
// small router.
#include "FakeRelayServer.h"
#include "vexoClientController/controller/ControllerBase.h"
#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoClientController/network/HandleReceivedMessagesBase.h"

#include <QtTest>

class TestRouter : public ClientBase::HandleReceivedMessagesBase
{
    Q_OBJECT
signals:
    void authMessage(const QString& actionName, SpDto mapParams);
    void deviceMessage(const QString& actionName, SpDto mapParams);

public slots:
    void emitMessage(QString controllerName, QString actionName, SpDto mapParams) override
    {
        // The whole name is compared, so a message for "devicePassword" does not count as one for
        // "device" and is dropped without a signal.
        if (controllerName == "auth")
            emit authMessage(actionName, mapParams);
        else if (controllerName == "device")
            emit deviceMessage(actionName, mapParams);
    }
};

class TestNetwork : public ClientBase::ClientNetworkSimple
{
    Q_OBJECT
public:
    // A QThread destroyed while it still runs ends the program, so the loop in run() is stopped
    // first.
    ~TestNetwork() override { quitAndWait(); }

protected:
    void run() override
    {
        // The signal has to go out before exec(), which returns only when the loop quits. Calls
        // queued between the two simply wait for the loop to begin.
        ClientNetworkSimple::run();
        emit initFinished();
        exec();
    }
};

struct NetworkRig
{
    FakeRelayServer server;
    VexoCore::SharedPointerEx<TestNetwork> network{new TestNetwork};
    QSharedPointer<TestRouter> router{new TestRouter};

    // Starts the thread; connect() asks for the connection.
    bool start()
    {
        if (!server.listen())
            return false;
        network->setHandleReceivedMessages(router);
        network->setParam("host", "127.0.0.1");
        network->setParam("port", server.port());
        network->setReconnectIntervalMs(5000);
        ClientController::ControllerBase::setClientNetwork(network);
        // The spy exists before the thread starts, so an early initFinished is counted and the
        // wait below ends at once.
        QSignalSpy ready(network.data(), &VexoCore::VexoThreadBase::initFinished);
        network->start();
        return QTest::qWaitFor([&] { return ready.count() > 0; }, 10000);
    }
    bool connectNow()
    {
        QSignalSpy state(network.data(), &ClientNetworkBase::connectionState);
        emit network->makeConnectionSignal();
        // The spy records in the network thread: it may fire before any wait.
        const bool got = QTest::qWaitFor([&] { return state.count() > 0; }, 10000);
        if (!got || !state.last().at(0).toBool())
            qWarning() << "connection not reported: signals" << state.count() << "accepted"
                       << server.acceptedCount() << "connected" << network->isConnected();
        // ...and the fake has accepted it, so it can answer.
        return got && state.last().at(0).toBool() &&
               QTest::qWaitFor([&] { return server.clientCount() > 0; }, 10000);
    }
    // Runs before the members are destroyed, so the controllers let go of this rig's network while
    // it still exists.
    ~NetworkRig() { ClientController::ControllerBase::setClientNetwork({}); }
};
