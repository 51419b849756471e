// The client's message router: every controller name reaches its own signal,
// names outside the table are dropped, and relayed messages are unwrapped
// only when they come from the media server's relay sign with its key (the
// key-error replies excepted). The last case runs over a real socket: a
// relayed key-error reply sent by a loopback relay reaches the sign-in
// controller, a forged one does not.
#include "FakeRelayServer.h"
#include "TestAppFolder.h"

#include "vexoClientController/controller/AuthControllerBase.h"
#include "vexoClientController/controller/ControllerBase.h"
#include "vexoCore/Utils.h"
#include "vexoDMC/HandleRecievedMessages.h"
#include "vexoDMC/VexoClientNetworkSimple.h"

#include <QJsonArray>
#include <QtTest>

using VexoDesktopMediaClient::HandleRecievedMessages;

namespace
{
// initTestCase stores this sign as "p2pServer/remoteUser", so an envelope counts as the media
// server's when its senderSign equals it.
const QString kServerSign = "srv-relay-sign-1";
// The settings hold this key in plain form, while envelopes carry its getPwdHash value; sending
// the plain text would not match.
const QString kRelayKey = "Ab3dEf7H";

// The shared pointer made here is the one the router passes on, so a test can compare addresses to
// see that nothing was copied.
SpDto message(const QJsonObject& object)
{
    return std::make_shared<VexoCore::DTO>(object);
}

// Builds the envelope a relay puts around a message. The key goes in as given, so callers pass the
// hash. The wrapped part is a QJsonValue so that a case can also put in something that is not an
// object, such as an array.
QJsonObject relayed(const QJsonValue& wrapped, const QString& sender, const QString& key)
{
    return QJsonObject{{"FN", "tcpRelay_srRequest"},
                       {"senderSign", sender},
                       {"key", key},
                       {"remoteSign", "client-relay-sign"},
                       {"wrappedMessage", wrapped}};
}

// Every "...Message" signal of the router, recorded: which one fired, with
// which action and message.
struct SignalRecorder : QObject
{
    // Both lists grow together, one entry per signal, so fired[i] belongs to payloads[i].
    QStringList fired;
    QList<QPair<QString, SpDto>> payloads;

    // Declared here and defined below, after the macro its body is written with. The router must
    // be alive when this runs.
    explicit SignalRecorder(HandleRecievedMessages* router);
};
} // namespace

// Expands inside the constructor, whose "router" and "this" it uses. The # operator turns the
// signal's name into the text stored in fired, so the expected names in the data tables are the
// C++ signal names. With the recorder as context the connection ends when the recorder is
// destroyed.
#define VEXO_RECORD(signalName)                                                                              \
    connect(router, &HandleRecievedMessages::signalName, this,                                               \
            [this](const QString& action, SpDto msg)                                                         \
            {                                                                                                \
                fired << #signalName;                                                                        \
                payloads << qMakePair(action, msg);                                                          \
            });

// A signal left out of this list would go unseen: a case that expects nothing would then pass even
// if that signal fired. A new router signal therefore needs a line here as well as a row in the
// table of names.
SignalRecorder::SignalRecorder(HandleRecievedMessages* router)
{
    VEXO_RECORD(authMessage)
    VEXO_RECORD(userMessage)
    VEXO_RECORD(appMessage)
    VEXO_RECORD(deviceMessage)
    VEXO_RECORD(deviceTypeMessage)
    VEXO_RECORD(deviceRecStateMessage)
    VEXO_RECORD(eventsMessage)
    VEXO_RECORD(searchDevicesMessage)
    VEXO_RECORD(youtubeSettingsMessage)
    VEXO_RECORD(storageSettingsMessage)
    VEXO_RECORD(telegramSettingsMessage)
    VEXO_RECORD(archiveMessage)
    VEXO_RECORD(archivePlayerMessage)
    VEXO_RECORD(onlineAccessSettingsMessage)
    VEXO_RECORD(devicePasswordMessage)
    VEXO_RECORD(moduleSystemMessage)
    VEXO_RECORD(pluginMessage)
    VEXO_RECORD(peersManagerMessage)
    VEXO_RECORD(imageMessage)
}

class TestRouter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Queued connections between threads can only carry argument types the meta-type system
        // knows, and they look them up by the name written in the signal's declaration.
        qRegisterMetaType<SpDto>("SpDto");
        m_app.reset(new TestAppFolder("vexoDesktopMediaClient.conf"));
        // The sign and the plain key that relayed envelopes are checked against. They are in the
        // settings before a case builds its router.
        m_app->settings()->setValue("p2pServer/remoteUser", kServerSign);
        m_app->settings()->setValue("p2pServer/key", kRelayKey);
    }
    void cleanupTestCase() { m_app.reset(); }

    // An empty second column means that no signal may fire. Controller and signal names do not
    // always agree: "users" leads to userMessage, so the pairs are written out and not derived.
    void everyControllerNameReachesItsSignal_data()
    {
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QString>("signal");
        const QList<QPair<QString, QString>> table = {
            {"device", "deviceMessage"},
            {"deviceRecState", "deviceRecStateMessage"},
            {"users", "userMessage"},
            {"events", "eventsMessage"},
            {"searchDevices", "searchDevicesMessage"},
            {"youtubeSettings", "youtubeSettingsMessage"},
            {"storageSettings", "storageSettingsMessage"},
            {"telegramSettings", "telegramSettingsMessage"},
            {"archive", "archiveMessage"},
            {"onlineAccessSettings", "onlineAccessSettingsMessage"},
            {"archivePlayer", "archivePlayerMessage"},
            {"devicePassword", "devicePasswordMessage"},
            {"moduleSystem", "moduleSystemMessage"},
            {"auth", "authMessage"},
            {"deviceType", "deviceTypeMessage"},
            {"app", "appMessage"},
            {"peersManager", "peersManagerMessage"},
            {"image", "imageMessage"},
            {"plugin", "pluginMessage"},
        };
        // The row for "users" sends "users_saGetList" and expects userMessage; the part before the
        // underscore picks the signal.
        for (const auto& row : table)
            QTest::newRow(qPrintable(row.first)) << row.first + "_saGetList" << row.second;
        // Names are compared whole and case-sensitively.
        QTest::newRow("user (not users)") << "user_saGetList"
                                          << "";
        QTest::newRow("Device") << "Device_saGetList"
                                << "";
        QTest::newRow("devices") << "devices_saGetList"
                                 << "";
        QTest::newRow("unknown") << "telemetry_srPush"
                                 << "";
        // The first part is a known controller, yet an FN must split at "_" into exactly two
        // parts, so nothing fires.
        QTest::newRow("three parts") << "device_sa_GetList"
                                     << "";
        QTest::newRow("relay request at the client") << "tcpRelay_trRequest"
                                                     << "";
    }
    // The router is called directly and emits in the same thread, so the recorder is filled by the
    // time onMessageReceived returns and no event loop is needed.
    void everyControllerNameReachesItsSignal()
    {
        QFETCH(QString, fn);
        QFETCH(QString, signal);
        HandleRecievedMessages router;
        SignalRecorder recorder(&router);
        const SpDto msg = message({{"FN", fn}, {"_receiver", "7"}});
        router.onMessageReceived(msg);
        if (signal.isEmpty())
        {
            QVERIFY2(recorder.fired.isEmpty(), qPrintable(recorder.fired.join(",")));
            return;
        }
        // Comparing the whole list also fails when a second signal fires or the same one fires
        // twice.
        QCOMPARE(recorder.fired, QStringList{signal});
        // The action is the part after the underscore: "device_saGetList" arrives as "saGetList".
        QCOMPARE(recorder.payloads.first().first, QString("saGetList"));
        // The same shared message, not a copy.
        QCOMPARE(recorder.payloads.first().second.get(), msg.get());
    }

    // Most rows start from one good envelope and change a single thing, so a dropped message
    // points at the one check that dropped it. Empty signal and action columns mean that nothing
    // is delivered.
    void relayedMessages_data()
    {
        const QString goodKey = VexoCore::Utils::getPwdHash(kRelayKey);
        // A well-formed hash of a different key, so the rows using it fail on its value and not on
        // its form.
        const QString wrongKey = VexoCore::Utils::getPwdHash("another1");
        const QJsonObject list{{"FN", "device_saGetList"}, {"entries", QJsonArray{}}, {"_receiver", "3"}};
        // The two replies by which the media server reports a key problem. They come when the keys
        // differ, so demanding a matching key would hide them from the client.
        const QJsonObject keyEmpty{{"FN", "auth_srKeyIsEmpty"}};
        const QJsonObject keyNotMatch{{"FN", "auth_srKeyIsNotMatch"}};
        QTest::addColumn<QJsonObject>("outer");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("action");

        QTest::newRow("server's sign and key") << relayed(list, kServerSign, goodKey) << "deviceMessage"
                                               << "saGetList";
        // The hash is compared without regard to letter case.
        QTest::newRow("key hash in upper case")
            << relayed(list, kServerSign, goodKey.toUpper()) << "deviceMessage"
            << "saGetList";
        QTest::newRow("wrong key") << relayed(list, kServerSign, wrongKey) << ""
                                   << "";
        // A null QString becomes an empty JSON string, so the key field is present but empty.
        QTest::newRow("no key") << relayed(list, kServerSign, QString()) << ""
                                << "";
        QTest::newRow("other sender") << relayed(list, "someone-else", goodKey) << ""
                                      << "";
        // Written out by hand because relayed() always puts in a senderSign.
        QTest::newRow("sender missing")
            << QJsonObject{{"FN", "tcpRelay_srRequest"}, {"key", goodKey}, {"wrappedMessage", list}} << ""
            << "";
        QTest::newRow("key-empty reply, server's own key")
            << relayed(keyEmpty, kServerSign, wrongKey) << "authMessage"
            << "srKeyIsEmpty";
        QTest::newRow("key-not-match reply, server's own key")
            << relayed(keyNotMatch, kServerSign, wrongKey) << "authMessage"
            << "srKeyIsNotMatch";
        // The exception for key-error replies lifts the key check alone; the sender must still be
        // the media server.
        QTest::newRow("key-error reply from another sender")
            << relayed(keyEmpty, "someone-else", wrongKey) << ""
            << "";
        // The array holds a valid message, but only a wrapped object is unwrapped.
        QTest::newRow("wrapped array") << relayed(QJsonArray{list}, kServerSign, goodKey) << ""
                                       << "";
        QTest::newRow("inner FN without _")
            << relayed(QJsonObject{{"FN", "deviceSaGetList"}}, kServerSign, goodKey) << ""
            << "";
        QTest::newRow("inner FN of three parts")
            << relayed(QJsonObject{{"FN", "device_sa_GetList"}}, kServerSign, goodKey) << ""
            << "";
        // The inner envelope has a good sign and key too, so it is unwrapped in turn and the
        // device list in the middle is delivered.
        QTest::newRow("relay inside relay")
            << relayed(relayed(list, kServerSign, goodKey), kServerSign, goodKey) << "deviceMessage"
            << "saGetList";
        // A copy of the good envelope with just its FN changed, so sign, key and content cannot be
        // the reason it is dropped.
        QJsonObject notRequest = relayed(list, kServerSign, goodKey);
        notRequest["FN"] = "tcpRelay_trRequest";
        QTest::newRow("relay action other than srRequest") << notRequest << ""
                                                           << "";
    }
    // A new router and recorder for each row keep one row's signals out of the next.
    void relayedMessages()
    {
        QFETCH(QJsonObject, outer);
        QFETCH(QString, signal);
        QFETCH(QString, action);
        HandleRecievedMessages router;
        SignalRecorder recorder(&router);
        router.onMessageReceived(message(outer));
        if (signal.isEmpty())
        {
            QVERIFY2(recorder.fired.isEmpty(), qPrintable(recorder.fired.join(",")));
            return;
        }
        QCOMPARE(recorder.fired, QStringList{signal});
        QCOMPARE(recorder.payloads.first().first, action);
        // The delivered message holds the inner object alone.
        const VexoCore::DTO& delivered = *recorder.payloads.first().second;
        // None of the envelope's own fields may show in what the controllers get; for the nested
        // row this covers both layers.
        QVERIFY(!delivered.contains("senderSign"));
        QVERIFY(!delivered.contains("key"));
        QVERIFY(!delivered.contains("wrappedMessage"));
        // The inner "device_saGetList" ends with the action, while the envelope's
        // "tcpRelay_srRequest" would not.
        QVERIFY(delivered.value("FN").toString().endsWith(action));
    }

    // Without a media server relay sign in the settings nothing relayed is
    // trusted, not even a key-error reply.
    void nothingRelayedWithoutServerSign()
    {
        m_app->settings()->setValue("p2pServer/remoteUser", "");
        HandleRecievedMessages router;
        SignalRecorder recorder(&router);
        // Here the sender is empty just like the setting, so a plain comparison of the two would
        // match; an unset sign has to be refused before comparing.
        router.onMessageReceived(message(relayed(QJsonObject{{"FN", "auth_srKeyIsEmpty"}}, "", "")));
        router.onMessageReceived(message(relayed(QJsonObject{{"FN", "auth_srKeyIsEmpty"}}, "x", "")));
        // Put back before the check, since a failing QVERIFY leaves the function at once and the
        // later cases would run without the sign.
        m_app->settings()->setValue("p2pServer/remoteUser", kServerSign);
        QVERIFY(recorder.fired.isEmpty());
    }

    // Over the network thread and a loopback relay: the key-error reply of
    // the media server reaches the sign-in controller in the GUI thread; the
    // same reply from another relay user is dropped.
    void relayedReplyReachesControllerOverSocket()
    {
        FakeRelayServer relay;
        QVERIFY(relay.listen());
        VexoCore::SharedPointerEx<VexoDesktopMediaClient::VexoClientNetworkSimple> network(
            new VexoDesktopMediaClient::VexoClientNetworkSimple);
        // The message handler and the address are given before start(), so they are in place when
        // the thread begins its work.
        network->setHandleReceivedMessages(
            QSharedPointer<HandleRecievedMessages>(new HandleRecievedMessages));
        network->setParam("host", "127.0.0.1");
        network->setParam("port", relay.port());
        // Set for the controllers' common base class, before the sign-in controller below is
        // built.
        ClientController::ControllerBase::setClientNetwork(network);
        // The spy exists before the thread starts; created later, it could miss the signal and the
        // wait would run out.
        QSignalSpy ready(network.data(), &VexoCore::VexoThreadBase::initFinished);
        network->start();
        QVERIFY(QTest::qWaitFor([&] { return ready.count() > 0; }, 10000));
        {
            // The inner scope destroys the controller and its spies before the network is taken
            // away from the base class.
            ClientController::AuthControllerBase auth;
            QSignalSpy keyEmpty(&auth, &ClientController::AuthControllerBase::srKeyIsEmpty);
            QSignalSpy state(network.data(), &ClientNetworkBase::connectionState);
            emit network->makeConnectionSignal();
            // Only once the relay counts a client is there a connection for send() to write to.
            QVERIFY(QTest::qWaitFor([&] { return relay.clientCount() > 0; }, 10000));

            // Both replies carry the hash of an empty key, which is not the stored one, so they
            // depend on the key-error exception. They differ in the sender and in the marker,
            // which tells below which of them came through.
            relay.send(relayed(QJsonObject{{"FN", "auth_srKeyIsEmpty"}, {"marker", "forged"}}, "intruder",
                               VexoCore::Utils::getPwdHash("")));
            relay.send(relayed(QJsonObject{{"FN", "auth_srKeyIsEmpty"}, {"marker", "real"}}, kServerSign,
                               VexoCore::Utils::getPwdHash("")));
            QVERIFY(QTest::qWaitFor([&] { return keyEmpty.count() > 0; }, 10000));
            // Frames are handled in order: the forged one came first and
            // would have been delivered first.
            QCOMPARE(keyEmpty.count(), 1);
            // The signal's first argument is the message as a JSON object, with fields the router
            // does not know, such as the marker, kept.
            QCOMPARE(keyEmpty.first().at(0).toJsonObject().value("marker").toString(), QString("real"));
        }
        // Empties the class-wide network, so controllers made later do not find this case's
        // connection.
        ClientController::ControllerBase::setClientNetwork({});
    }

    // The ping hook arms the pong time-out only when the thread parameter
    // "use_ping" is set, which nothing in the client does: without it an
    // unanswered ping never drops the connection.
    void pongTimeoutOnlyWithUsePing_data()
    {
        QTest::addColumn<bool>("usePing");
        QTest::newRow("use_ping unset") << false;
        QTest::newRow("use_ping set") << true;
    }
    void pongTimeoutOnlyWithUsePing()
    {
        QFETCH(bool, usePing);
        FakeRelayServer relay;
        QVERIFY(relay.listen());
        VexoCore::SharedPointerEx<VexoDesktopMediaClient::VexoClientNetworkSimple> network(
            new VexoDesktopMediaClient::VexoClientNetworkSimple);
        // The default pong time-out is shorter than the ping interval, so a wait started by one
        // ping ends 2 seconds before the next is due.
        QCOMPARE(network->pingIntervalMs(), qint64(20000));
        QCOMPARE(network->pongTimeoutMs(), qint64(18000));
        // Cut to 200 ms so that the row expecting a drop does not have to wait the default 18
        // seconds.
        network->setPongTimeoutMs(200);
        network->setHandleReceivedMessages(
            QSharedPointer<HandleRecievedMessages>(new HandleRecievedMessages));
        network->setParam("host", "127.0.0.1");
        network->setParam("port", relay.port());
        // The other row leaves the parameter out instead of setting it to false, because the unset
        // state is what it tests.
        if (usePing)
            network->setParam("use_ping", true);
        QSignalSpy ready(network.data(), &VexoCore::VexoThreadBase::initFinished);
        network->start();
        QVERIFY(QTest::qWaitFor([&] { return ready.count() > 0; }, 10000));
        // The drop is watched from the relay's side, where the closed socket shows, and from
        // before the connection is made.
        QSignalSpy dropped(&relay, &FakeRelayServer::clientDisconnected);
        emit network->makeConnectionSignal();
        QVERIFY(QTest::qWaitFor([&] { return relay.clientCount() > 0; }, 10000));

        // The ping timer's hook, called in the network thread as the timer
        // would call it; the fake answers no ping.
        QMetaObject::invokeMethod(network.data(), "sendPing", Qt::QueuedConnection);
        // No pong comes, so the time-out of 200 ms has to close the connection well within the 10
        // seconds allowed.
        if (usePing)
            QVERIFY(QTest::qWaitFor([&] { return dropped.count() > 0; }, 10000));
        else
        {
            // Instead of a quiet period: a message the network thread sends
            // from a timer started after the ping with twice the pong
            // time-out. A pong timer started by the ping would have fired
            // first in that thread and dropped the connection; the message
            // arrives on the first connection, still open.
            const qint64 pongTimeout = network->pongTimeoutMs();
            // A timer runs in the thread that starts it, so the lambda is queued to the network
            // object. Calls queued to one object run in the order they were posted, which puts
            // this one after sendPing. The values are captured by copy because the lambda runs
            // later, in another thread.
            QMetaObject::invokeMethod(
                network.data(),
                [net = network.data(), pongTimeout]
                {
                    // With 200 ms this is 400 ms. The network object as context makes the callback
                    // run in its thread.
                    QTimer::singleShot(int(2 * pongTimeout), net,
                                       [net] {
                                           emit net->sendMessageSignal(VexoCore::DTO::makeShared(
                                               VexoCore::DTO{{"FN", "test_afterPing"}}));
                                       });
                },
                Qt::QueuedConnection);
            QVERIFY(
                QTest::qWaitFor([&] { return !relay.messagesWithFn("test_afterPing").isEmpty(); }, 10000));
            QCOMPARE(dropped.count(), 0);
            // One accepted connection rules out a drop followed by a reconnect, after which the
            // message could have arrived on a second socket.
            QCOMPARE(relay.acceptedCount(), 1);
            QCOMPARE(relay.clientCount(), 1);
        }
    }

private:
    // One settings folder serves all cases, so a case that changes a setting has to restore it.
    std::unique_ptr<TestAppFolder> m_app;
};

// Runs with a QCoreApplication: the sockets and queued signals need its event loop, but no display
// is needed.
QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
