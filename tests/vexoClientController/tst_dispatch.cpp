/*
 * Sends messages and connection events through the client's router, controllers and QML-facing
 * proxy, and checks what comes out of each. Controllers reach the network through a pointer set
 * statically with ControllerBase::setClientNetwork, so it outlives a single test, and tests that
 * set it put an empty one back at their end. Simple cases use a bare TestNetwork. Connection cases
 * start a NetworkRig, whose network works in its own thread, so their results arrive as events and
 * are waited for rather than read at once.
 */
#include "NetworkRig.h"
#include "vexoClientController/controller/AuthControllerBase.h"
#include "vexoClientController/controller/TcpRelayBaseController.h"
#include "vexoClientController/network/ClientNetworkQMLProxyBase.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QTemporaryDir>
#include <condition_variable>
#include <mutex>

using ClientController::AuthControllerBase;
using ClientController::ControllerBase;

// Qt Test runs the private slots in the order they are declared, with initTestCase first. A slot
// named like another plus _data fills the table whose rows that other slot is run with.
class TestDispatch : public QObject
{
    Q_OBJECT
private slots:
    // Done before any spy exists, so that a message recorded as a signal argument can be read back
    // with value<SpDto>().
    void initTestCase() { qRegisterMetaType<SpDto>("SpDto"); }

    // An empty controller column means deviceMessage must stay silent. Empty parts around
    // underscores do not count: "_device_saGetList" and "device__saGetList" both come down to the
    // two parts "device" and "saGetList", while "device_sa_GetList" leaves three and is refused.
    void routerSplitsFn_data()
    {
        QTest::addColumn<QJsonValue>("fn");
        QTest::addColumn<QString>("controller");
        QTest::addColumn<QString>("action");
        QTest::newRow("plain") << QJsonValue("device_saGetList") << "device"
                               << "saGetList";
        QTest::newRow("leading") << QJsonValue("_device_saGetList") << "device"
                                 << "saGetList";
        QTest::newRow("trailing") << QJsonValue("device_saGetList_") << "device"
                                  << "saGetList";
        QTest::newRow("doubled") << QJsonValue("device__saGetList") << "device"
                                 << "saGetList";
        // Splits into two good parts, but the first is not "device". Only the device signal is
        // watched, so the row expects silence.
        QTest::newRow("other name") << QJsonValue("searchDevices_saGetList") << ""
                                    << "";
        QTest::newRow("no underscore") << QJsonValue("deviceSaGetList") << ""
                                       << "";
        QTest::newRow("three parts") << QJsonValue("device_sa_GetList") << ""
                                     << "";
        // Undefined is a marker for the test body, which then leaves the FN key out of the message
        // altogether.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << ""
                                 << "";
        QTest::newRow("not text") << QJsonValue(12) << ""
                                  << "";
    }
    void routerSplitsFn()
    {
        QFETCH(QJsonValue, fn);
        QFETCH(QString, controller);
        QFETCH(QString, action);
        TestRouter router;
        QSignalSpy device(&router, &TestRouter::deviceMessage);
        // The extra key "n" shows that the signal carries the whole message and not just its
        // action.
        VexoCore::DTO message{{"n", 1}};
        if (!fn.isUndefined())
            message.insert("FN", fn);
        router.onMessageReceived(VexoCore::DTO::makeShared(message));
        router.onMessageReceived(SpDto()); // a null message is ignored
        // Counted after both calls, so the same check shows that the null message added no signal
        // of its own.
        QCOMPARE(device.count(), controller == "device" ? 1 : 0);
        if (device.count())
        {
            QCOMPARE(device.at(0).at(0).toString(), action);
            QCOMPARE(device.at(0).at(1).value<SpDto>()->value("n").toInt(), 1);
        }
    }

    void objectNumbersCountUp()
    {
        ClientController::TcpRelayBaseController a;
        ClientController::TcpRelayBaseController b;
        // Holds only while no other numbered object is created between a and b.
        QCOMPARE(b.objectNumber().toLongLong(), a.objectNumber().toLongLong() + 1);
        QObject* plain = &b;
        // Starting from a bare QObject pointer, the run-time cast must arrive at the same address
        // as the compile-time conversion. The next check asks by text, which must include the
        // namespace.
        QCOMPARE(qobject_cast<ControllerBase*>(plain), static_cast<ControllerBase*>(&b));
        QVERIFY(plain->qt_metacast("ClientController::ControllerBase") != nullptr);
    }

    // Goes through the missing pieces one at a time: no network at all, then a network without a
    // router, and last a controller that exists but has no network to send through.
    void authNeedsNetworkAndRouter()
    {
        ControllerBase::setClientNetwork({});
        QVERIFY_EXCEPTION_THROWN(AuthControllerBase auth, std::runtime_error);
        // No setHandleReceivedMessages call follows, so this network has no router and the
        // constructor must still throw.
        VexoCore::SharedPointerEx<TestNetwork> network(new TestNetwork);
        ControllerBase::setClientNetwork(network);
        QVERIFY_EXCEPTION_THROWN(AuthControllerBase auth, std::runtime_error);
        ControllerBase::setClientNetwork({});
        QVERIFY_EXCEPTION_THROWN(ClientController::TcpRelayBaseController().sendAction("trX", {}),
                                 std::runtime_error);
    }

    // The five names in the loop are those with a signal of their own. Matching is exact, so
    // "saauth" is not taken for "saAuth".
    void authSignalsByAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("handled");
        for (const char* name : {"saFailed", "saAuth", "saSignup", "srKeyIsNotMatch", "srKeyIsEmpty"})
            QTest::newRow(name) << QString(name) << true;
        QTest::newRow("saUpdate") << "saUpdate" << false;
        QTest::newRow("case differs") << "saauth" << false;
    }
    void authSignalsByAction()
    {
        QFETCH(QString, action);
        QFETCH(bool, handled);
        VexoCore::SharedPointerEx<TestNetwork> network(new TestNetwork);
        // The router has to be in place before auth is built, because the constructor throws
        // without one.
        network->setHandleReceivedMessages(QSharedPointer<TestRouter>(new TestRouter));
        ControllerBase::setClientNetwork(network);
        AuthControllerBase auth;
        QList<QSignalSpy*> spies{new QSignalSpy(&auth, &AuthControllerBase::saFailed),
                                 new QSignalSpy(&auth, &AuthControllerBase::saAuth),
                                 new QSignalSpy(&auth, &AuthControllerBase::saSignup),
                                 new QSignalSpy(&auth, &AuthControllerBase::srKeyIsNotMatch),
                                 new QSignalSpy(&auth, &AuthControllerBase::srKeyIsEmpty)};
        // RES is false in every row, "saAuth" included: a signal goes out for a refused answer
        // too, and its receiver has to look at RES itself.
        const SpDto message =
            VexoCore::DTO::makeShared(VexoCore::DTO{{"FN", "auth_" + action}, {"RES", false}});
        QCOMPARE(auth.processMessage(action, message), handled);
        int total = 0;
        for (QSignalSpy* spy : spies)
        {
            total += spy->count();
            // The signal hands over the complete message as a JSON object, FN and RES included.
            if (spy->count())
                QCOMPARE(spy->at(0).at(0).toJsonObject(), static_cast<const QJsonObject&>(*message));
        }
        // Summed over all five spies, so a handled action that set off a second signal would give
        // 2 and fail.
        QCOMPARE(total, handled ? 1 : 0);
        qDeleteAll(spies);
        ControllerBase::setClientNetwork({});
    }

    // Properties are written by name, as QML does it, and then read back from both the proxy and
    // the network behind it. Each change signal is expected once.
    void proxyMirrorsTheNetwork()
    {
        VexoCore::SharedPointerEx<TestNetwork> network(new TestNetwork);
        ClientBase::ClientNetworkQMLProxyBase proxy(network);
        QSignalSpy wrapChanged(&proxy, &ClientBase::ClientNetworkQMLProxyBase::isWrapMessageForP2PChanged);
        QSignalSpy signChanged(&proxy, &ClientBase::ClientNetworkQMLProxyBase::remoteSignChanged);
        QSignalSpy adminChanged(&proxy, &ClientBase::ClientNetworkQMLProxyBase::isAdminChanged);
        QSignalSpy p2pChanged(&proxy, &ClientBase::ClientNetworkQMLProxyBase::isP2PChanged);
        QSignalSpy authorized(&proxy,
                              &ClientBase::ClientNetworkQMLProxyBase::amountAuthorizedConnectionsChanged);

        // The proxy shows this flag as a number while the network holds a bool, so 5 is stored as
        // true and reads back as 1.
        QVERIFY(proxy.setProperty("isWrapMessageForP2P", 5));
        QCOMPARE(proxy.property("isWrapMessageForP2P").toLongLong(), 1);
        QVERIFY(network->isWrapMessageForP2P());
        // Written twice with the same text on purpose: the second write changes nothing, so
        // remoteSignChanged stays at one.
        proxy.setProperty("remoteSign", "srv");
        proxy.setProperty("remoteSign", "srv");
        QCOMPARE(proxy.property("remoteSign").toString(), QString("srv"));
        QCOMPARE(proxy.property("isAdmin").toBool(), true);
        proxy.setProperty("isAdmin", false);
        proxy.setProperty("isP2P", true);
        // Reads and writes back one more, as an increment from QML would. The counter goes from 0
        // to 1, in the network as well.
        proxy.setProperty("amountAuthorizedConnections",
                          proxy.property("amountAuthorizedConnections").toLongLong() + 1);
        QCOMPARE(wrapChanged.count(), 1);
        QCOMPARE(signChanged.count(), 1);
        QCOMPARE(adminChanged.count(), 1);
        QCOMPARE(adminChanged.at(0).at(0).toBool(), false);
        QCOMPARE(p2pChanged.count(), 1);
        QCOMPARE(authorized.count(), 1);
        QCOMPARE(network->amountAuthorizedConnections(), 1);

        // Calling by name works only for methods known to the meta-object, which is what QML needs
        // to call them.
        QVERIFY(QMetaObject::invokeMethod(&proxy, "setParam", Q_ARG(QString, "host"),
                                          Q_ARG(QVariant, "127.0.0.1")));
        QCOMPARE(network->paramsValue("host").toString(), QString("127.0.0.1"));
        QVariant value;
        QVERIFY(QMetaObject::invokeMethod(&proxy, "paramsValue", Q_RETURN_ARG(QVariant, value),
                                          Q_ARG(QString, "host")));
        QCOMPARE(value.toString(), QString("127.0.0.1"));
        proxy.setSign("user");
        QCOMPARE(proxy.sign().toString(), QString("user"));
        proxy.setDefaultActionAfterConnected("fireTrSignUp");
        QCOMPARE(network->defaultActionAfterConnected(), QString("fireTrSignUp"));
        // Still 0 although the authorized counter was raised to 1: the two are counted apart, and
        // no connection was made here.
        QCOMPARE(proxy.amountConnected(), 0);
    }

    // A proxy built without a network can exist, but using it must throw instead of following an
    // empty pointer. A getter and a connection request are both tried.
    void proxyWithoutNetworkThrows()
    {
        ClientBase::ClientNetworkQMLProxyBase proxy;
        QVERIFY_EXCEPTION_THROWN(proxy.isAdmin(), std::runtime_error);
        QVERIFY_EXCEPTION_THROWN(proxy.makeConnectionSignal(), std::runtime_error);
    }

    // One full round: start, connect, the sign-in request, close. The spies are attached before
    // start() so that initFinished cannot be missed.
    void proxyForwardsConnectionSignals()
    {
        NetworkRig rig;
        ClientBase::ClientNetworkQMLProxyBase proxy(rig.network);
        QSignalSpy inited(&proxy, &ClientBase::ClientNetworkQMLProxyBase::initFinished);
        QSignalSpy state(&proxy, &ClientBase::ClientNetworkQMLProxyBase::connectionState);
        QSignalSpy fire(&proxy, &ClientBase::ClientNetworkQMLProxyBase::fireTrAuth);
        QSignalSpy count(&proxy, &ClientBase::ClientNetworkQMLProxyBase::amountConnectedChanged);
        QVERIFY(rig.start());
        QTRY_COMPARE(inited.count(), 1);
        proxy.makeConnectionSignal();
        // The QTRY checks run this thread's event loop while they wait, which lets signals queued
        // by the network thread arrive.
        QTRY_COMPARE_WITH_TIMEOUT(state.count(), 1, 10000);
        QCOMPARE(state.at(0).at(0).toBool(), true);
        // No default action was set on this network, so fireTrAuth is what follows a connection by
        // itself.
        QTRY_COMPARE(fire.count(), 1);
        QTRY_COMPARE(count.count(), 1);
        QCOMPARE(proxy.amountConnected(), 1);
        proxy.closeConnectionSignal();
        QTRY_COMPARE_WITH_TIMEOUT(state.count(), 2, 10000);
        QCOMPARE(state.at(1).at(0).toBool(), false);
    }

    // The GUI thread is busy while the connection it was to sign in on goes
    // (the server drops a peer that stays silent) and the next one is made:
    // the sign-in asked for the first is not passed on, the second's is, so
    // the client signs in once on the connection that stands (not twice,
    // which counted two sign-ins and played every view twice).
    void signInAskedForAGoneConnectionIsNotPassedOn_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("sign-in") << "fireTrAuth";
        QTest::newRow("sign-up") << "fireTrSignUp";
    }
    void signInAskedForAGoneConnectionIsNotPassedOn()
    {
        QFETCH(QString, action);
        NetworkRig rig;
        ClientBase::ClientNetworkQMLProxyBase proxy(rig.network);
        QSignalSpy auths(&proxy, &ClientBase::ClientNetworkQMLProxyBase::fireTrAuth);
        QSignalSpy signUps(&proxy, &ClientBase::ClientNetworkQMLProxyBase::fireTrSignUp);
        QVERIFY(rig.start());
        // Set before the first connection is asked for, since it decides which of the two signals
        // follows it.
        rig.network->setDefaultActionAfterConnected(action);
        // Counted in the network thread, after the proxy has queued its own
        // call for the same signal (it connected first); this thread is told
        // of each count without handling an event.
        std::mutex askedMutex;
        std::condition_variable askedChanged;
        int asked = 0;
        // Runs in the network thread while the test thread reads the counter, hence the lock.
        const auto count = [&](qint64)
        {
            const std::lock_guard<std::mutex> lock(askedMutex);
            ++asked;
            askedChanged.notify_all();
        };
        connect(rig.network.data(), &ClientBase::ClientNetworkSimple::fireTrAuth, rig.network.data(), count,
                Qt::DirectConnection);
        connect(rig.network.data(), &ClientBase::ClientNetworkSimple::fireTrSignUp, rig.network.data(), count,
                Qt::DirectConnection);
        // This thread handles no event until both connections are made (the
        // kernel completes a connection to the listening fake by itself).
        const auto waitAsked = [&](int wanted)
        {
            // Blocks without running the event loop, so the proxy's queued calls stay unhandled.
            // The condition is tested before sleeping too, so a count reached earlier is not
            // missed. After 30 seconds it returns false and the test fails.
            std::unique_lock<std::mutex> lock(askedMutex);
            return askedChanged.wait_for(lock, std::chrono::seconds(30), [&] { return asked >= wanted; });
        };
        proxy.makeConnectionSignal();
        QVERIFY(waitAsked(1));
        // At this point one sign-in call waits in this thread's queue. Closing and connecting
        // again adds a second, so both are pending when events are next handled.
        proxy.closeConnectionSignal();
        proxy.makeConnectionSignal();
        QVERIFY(waitAsked(2));
        // Counts connections made so far, not those open: the first is closed and still included.
        // The third one below brings it to 3.
        QCOMPARE(rig.network->amountConnected(), 2);

        QSignalSpy& passed = action == "fireTrAuth" ? auths : signUps;
        QTRY_COMPARE(passed.count(), 1);
        // Whatever the network thread queued here has been handled.
        QCoreApplication::processEvents();
        QCOMPARE(passed.count(), 1);
        // The spy for the other action must have stayed at zero as well.
        QCOMPARE(auths.count() + signUps.count(), 1);

        // A connection made while this thread keeps up is passed on as before.
        proxy.closeConnectionSignal();
        proxy.makeConnectionSignal();
        QTRY_COMPARE_WITH_TIMEOUT(passed.count(), 2, 10000);
        QCOMPARE(rig.network->amountConnected(), 3);
    }

    // A right sign-in's device token is kept per server (host and port)
    // and sign and sent back with the next sign-in of that sign to that
    // server only; a refused sign-in's or a malformed token is not kept.
    void deviceTokenIsKeptPerServerAndSign()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Tokens go to a file in the temporary directory, set up before the first sign-in can look
        // for one.
        SpSingleton<VexoCore::SettingsSimple>::instance(dir.filePath("client.conf"), QSettings::IniFormat);
        const QString token(64, QLatin1Char('7'));
        int tries = 0;
        // The sign-in as the server got it.
        const auto sent = [&tries](NetworkRig& rig, const QString& sign)
        {
            const int mark = ++tries;
            AuthControllerBase auth;
            auth.trAuth(QJsonObject{{"sign", sign}, {"SID", "hash"}, {"try", mark}});
            // If nothing arrives in time this placeholder is returned. Its deviceToken is
            // undefined, which is not equal to an empty text, so a lost request cannot pass as "no
            // token sent".
            QJsonObject got{{"none", true}};
            QTest::qWaitFor(
                [&]
                {
                    for (const QJsonObject& request : rig.server.messagesWithFn("auth_trAuth"))
                        if (request.value("try").toInt() == mark)
                            got = request;
                    return !got.contains("none");
                },
                10000);
            return got;
        };
        // The answer does not name a sign, so the trAuth before it on the same controller must
        // supply it. These requests carry no "try", which reads as 0 and never matches a mark, as
        // marks start at 1.
        const auto answered = [](const QString& sign, const QJsonObject& answer)
        {
            AuthControllerBase auth;
            auth.trAuth(QJsonObject{{"sign", sign}, {"SID", "hash"}});
            auth.processMessage("saAuth", VexoCore::DTO::makeShared(VexoCore::DTO(answer)));
        };
        {
            NetworkRig rig;
            QVERIFY(rig.start());
            QVERIFY(rig.connectNow());
            // None kept: asked for with an empty one.
            QCOMPARE(sent(rig, "admin").value("deviceToken"), QJsonValue(""));
            // Refused, malformed, then right.
            answered("admin", QJsonObject{{"RES", false}, {"deviceToken", token}});
            // 63 good characters and an "X" have the right length, so the characters themselves
            // must be checked too.
            answered("admin", QJsonObject{{"RES", true}, {"deviceToken", token.left(63) + "X"}});
            QCOMPARE(sent(rig, "admin").value("deviceToken"), QJsonValue(""));
            answered("admin", QJsonObject{{"RES", true}, {"deviceToken", token}});
            QCOMPARE(sent(rig, "admin").value("deviceToken").toString(), token);
            // Another sign on the same server has none.
            QCOMPARE(sent(rig, "user1").value("deviceToken"), QJsonValue(""));
            // A sign-in answered without a token keeps the one kept.
            answered("admin", QJsonObject{{"RES", true}});
            QCOMPARE(sent(rig, "admin").value("deviceToken").toString(), token);
        }
        {
            // Another server (another port) is sent none.
            NetworkRig other;
            // The settings still hold admin's token from the first server, so an empty one here
            // shows that the server is part of the key.
            QVERIFY(other.start());
            QVERIFY(other.connectNow());
            QCOMPARE(sent(other, "admin").value("deviceToken"), QJsonValue(""));
        }
        // The settings key names neither the server nor the sign.
        const QString key = AuthControllerBase::tokenSettingKey("127.0.0.1:1234", "admin");
        QVERIFY(key.startsWith("deviceTokens/"));
        QVERIFY(!key.contains("admin"));
        // Same sign and host, ports 1234 and 1235: equal keys would let one server receive the
        // other's token.
        QVERIFY(key != AuthControllerBase::tokenSettingKey("127.0.0.1:1235", "admin"));
    }
};

// Creates an application object without a GUI, which is enough for the event loop these tests
// need. The moc include below is required because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
