// The relay link against the fake relay server on loopback: sign-up and
// sign-in with the relay credentials and key in the settings, keep-alive with
// withheld pongs (shortened intervals), the relayed requests with their key
// and user checks, their queues per remote client served in turns, the
// road of answers and pushes for a user reached both
// directly and through the relay, and the real program signing up and
// ending a relayed live view when its link to the relay is lost.
#include "FakeRelayServer.h"
#include "FakeUdpResolver.h"
#include "FreePort.h"
#include "RelayLivePaths.h"
#include "RelayRemoteClient.h"
#include "RtspTestServer.h"
#include "ServerHarness.h"
#include "ServerRun.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoDMS/clientp2p/network/HandleRecievedMessagesP2P.h"
#include "vexoDMS/clientp2p/network/RelayRequestQueue.h"
#include "vexoDMS/clientp2p/network/RelaySessions.h"
#include "vexoDMS/clientp2p/network/VexoClientNetworkP2P.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnectionBase.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUdpSocket>
#include <QUuid>
#include <QtTest>

using VexoCore::DTO;
using VexoServerMediaClientP2P::HandleRecievedMessages;
using VexoServerMediaClientP2P::VexoClientNetworkSimple;

namespace
{
VexoClientNetworkSimple* link()
{
    return SpSingleton<VexoClientNetworkSimple>::handle().data();
}

// The link's keep-alive shortened (ping period longer than the pong
// time-out, as in the product's 20 s / 15 s); set before start-up starts the
// link.
void shortenKeepAlive()
{
    VexoClientNetworkSimple* shortened = SpSingleton<VexoClientNetworkSimple>::instance();
    shortened->setPingIntervalMs(1000);
    shortened->setPongTimeoutMs(700);
}

QString setting(const QString& key)
{
    return SpSingleton<VexoCore::SettingsSimple>::instance()->value(key, QVariant()).toString();
}

// The "_receiver" of a message, or of the message it wraps.
QString receiverOf(const QJsonObject& m)
{
    const QString own = m.value("_receiver").toString();
    return own.isEmpty() ? m.value("wrappedMessage").toObject().value("_receiver").toString() : own;
}

QStringList fnsWithoutPings(const FakeRelayServer& relay)
{
    QStringList fns;
    for (const QJsonObject& m : relay.messages())
        if (m.value("FN").toString() != "userSession_trPing" && !receiverOf(m).startsWith("link-marker"))
            fns << m.value("FN").toString();
    return fns;
}

// Instead of a quiet period on the server's link: the relay hands the link a
// relayed request and waits for what the server sends back for it. The link
// reads its connection in order: what the relay sent it before (a sign-in's
// answer, say) has been read and passed on by then, and what the server's
// main thread was handed has run before this thread reads the reply.
bool linkCaughtUp(FakeRelayServer& relay)
{
    static int next = 0;
    const QString tag = QString("link-marker-%1").arg(++next);
    relay.send(FakeRelayServer::envelope("marker-peer", "Key12345",
                                         QJsonObject{{"FN", "deviceType_trGetList"},
                                                     {"_receiver", tag},
                                                     {"sign", "admin"},
                                                     {"pwd", VexoCore::Utils::getPwdHash(QString())}}));
    return QTest::qWaitFor(
        [&]
        {
            for (const QJsonObject& m : relay.messages())
                if (receiverOf(m) == tag)
                    return true;
            return false;
        },
        30000);
}

using RemoteClient = RelayRemoteClient;

// The inner "FN" of relayed messages.
QStringList innerFns(const QList<DTO>& relayed)
{
    QStringList fns;
    for (const DTO& m : relayed)
        fns << m.value("wrappedMessage").toObject().value("FN").toString();
    return fns;
}

// The fake relay's password for a sign it hands out.
QString relayPwdOf(const QString& sign)
{
    return QString::fromLatin1(QCryptographicHash::hash(sign.toUtf8(), QCryptographicHash::Sha512).toHex());
}

// A request for the relayed-request queue, named, with size bytes of padding.
SpDto queuedRequest(const QString& name, int size = 0)
{
    return VexoCore::DTO::makeShared(DTO{{"name", name}, {"pad", QString(size, 'x')}});
}

// A turn of the queue as "client:name" of each request.
QStringList turnNames(const QList<std::pair<QString, SpDto>>& turn)
{
    QStringList found;
    for (const auto& next : turn)
        found << next.first + ":" + next.second->value("name").toString();
    return found;
}

// The seeded users' empty password is taken through the relay only with the setting.
const QVariantMap kStoredCredentials{{"p2pServer/user", "server-sign"},
                                     {"p2pServer/pwd", "server-pwd"},
                                     {"p2pServer/key", "Key12345"},
                                     {"server/allowEmptyPasswordFromNetwork", true}};
} // namespace

class TestRelayLink : public QObject
{
    Q_OBJECT

    // A server whose relay link is signed in at the relay (wrapped mode).
    bool startSignedIn(ServerHarness& harness, FakeRelayServer& relay,
                       const QVariantMap& stored = kStoredCredentials)
    {
        relay.setActAsRelay(true);
        if (!relay.listen())
            return false;
        harness.useRelayServer(relay.port(), stored);
        QString error;
        if (!harness.start(&error))
        {
            qWarning() << error;
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (!link()->isWrapMessageForP2P() && waited.elapsed() < 15000)
            QTest::qWait(20);
        return link()->isWrapMessageForP2P();
    }

    qint64 deviceCount(ServerHarness& harness, const QString& name)
    {
        QSqlQuery q =
            harness.db()->execSelect("SELECT COUNT(*) FROM device WHERE deviceName=:n", {{":n", name}});
        return q.next() ? q.value(0).toLongLong() : -1;
    }

private slots:
    // The relayed requests that wait: one of each waiting client per turn,
    // each client's in the order sent; a client's queue is bounded in
    // requests and bytes (one request always fits an empty one), and the
    // other clients still get in.
    void relayedRequestsWaitInTurns()
    {
        using VexoServerMediaClientP2P::RelayRequestQueue;
        const auto request = [](const QString& name, int size = 0) { return queuedRequest(name, size); };
        const auto names = turnNames;
        RelayRequestQueue queue;
        int taken = 0;
        for (int i = 0; i < RelayRequestQueue::MaxPerPeer + 10; ++i)
            taken += queue.push("flooder", request(QString::number(i))) ? 1 : 0;
        QCOMPARE(taken, RelayRequestQueue::MaxPerPeer);
        QVERIFY(queue.push("user", request("a")));
        QVERIFY(queue.push("user", request("b")));
        QCOMPARE(names(queue.takeTurn()), QStringList({"flooder:0", "user:a"}));
        QCOMPARE(names(queue.takeTurn()), QStringList({"flooder:1", "user:b"}));
        QVERIFY(queue.push("late", request("c")));
        QCOMPARE(names(queue.takeTurn()), QStringList({"flooder:2", "late:c"}));
        QCOMPARE(queue.waiting(), RelayRequestQueue::MaxPerPeer - 3);
        queue.drop("flooder");
        QVERIFY(queue.isEmpty());

        // Bytes: a large request fits an empty queue, a second one past the
        // client's bytes does not; another client's does.
        const int large = int(RelayRequestQueue::MaxBytesPerPeer * 2 / 3);
        QVERIFY(queue.push("sender", request("large 1", large)));
        QVERIFY(!queue.push("sender", request("large 2", large)));
        QVERIFY(queue.push("other", request("large 3", large)));
        QCOMPARE(names(queue.takeTurn()), QStringList({"sender:large 1", "other:large 3"}));
        QVERIFY(queue.isEmpty());
    }

    // A hundred clients fill the whole queue: a client under its share
    // (the whole divided by the clients waiting) takes the place of the
    // newest request of the one holding the most, which is handed back to
    // be dropped; a client at its share waits for its turn.
    void fullQueueKeepsEachClientsShare()
    {
        using VexoServerMediaClientP2P::RelayRequestQueue;
        const auto request = [](const QString& name) {
            return VexoCore::DTO::makeShared(DTO{{"name", name}});
        };
        constexpr int Flooders = 100;
        RelayRequestQueue queue;
        QList<std::pair<QString, SpDto>> evicted;
        for (int round = 0; round < RelayRequestQueue::MaxPerPeer; ++round)
            for (int f = 0; f < Flooders; ++f)
                queue.push(QString("flooder-%1").arg(f), request(QString::number(round)), &evicted);
        QCOMPARE(queue.waiting(), RelayRequestQueue::MaxTotal);
        // Each flooder holds about its share; those past it gave way.
        for (int f = 0; f < Flooders; ++f)
            QVERIFY(queue.waitingOf(QString("flooder-%1").arg(f)) <=
                    RelayRequestQueue::MaxTotal / Flooders + 1);
        evicted.clear();
        for (int i = 0; i < 5; ++i)
            QVERIFY(queue.push("user", request(QString("u%1").arg(i)), &evicted));
        QCOMPARE(evicted.size(), 5);
        for (const auto& dropped : evicted)
            QVERIFY(dropped.first.startsWith("flooder-"));
        QCOMPARE(queue.waiting(), RelayRequestQueue::MaxTotal);
        // A flooder at its share stays refused.
        evicted.clear();
        QVERIFY(!queue.push("flooder-0", request("more"), &evicted));
        QVERIFY(evicted.isEmpty());
        // Without a place to hand back, nothing is displaced.
        QVERIFY(!queue.push("another", request("x")));
        const auto turn = queue.takeTurn();
        QCOMPARE(turn.size(), Flooders + 1);
        QCOMPARE(turn.last().first, QString("user"));
    }

    // Relay signs not signed in share one queue (a few requests each), which
    // takes one turn like a signed-in client's; a client's requests keep
    // their order when it signs in while some still wait in the shared
    // queue; one user counts as signed in through a bounded number of
    // relay signs.
    void clientsNotSignedInShareOneQueue()
    {
        using VexoServerMediaClientP2P::RelayRequestQueue;
        using VexoServerMediaClientP2P::RelaySessions;
        const auto request = [](const QString& name) { return queuedRequest(name); };
        const auto names = turnNames;
        RelayRequestQueue queue;
        int taken = 0;
        for (int round = 0; round < RelayRequestQueue::SharedPerPeer + 1; ++round)
            for (int i = 0; i < 4000; ++i)
                taken +=
                    queue.push(QString("new-%1").arg(i), request(QString::number(round)), nullptr, false);
        QCOMPARE(taken, RelayRequestQueue::MaxPerPeer);
        QVERIFY(!queue.roomFor("new-4000", false).requests || queue.sharedRoom() == 0);
        QVERIFY(queue.push("user", request("a"), nullptr, true));
        QVERIFY(queue.push("user", request("b"), nullptr, true));
        QCOMPARE(names(queue.takeTurn()), QStringList({"new-0:0", "user:a"}));
        QCOMPARE(names(queue.takeTurn()), QStringList({"new-1:0", "user:b"}));
        QCOMPARE(queue.waitingOf("new-2"), 1);

        // A client with requests in the shared queue that signs in meanwhile
        // waits there until they have run.
        RelayRequestQueue order;
        QVERIFY(order.push("other", request("x"), nullptr, false));
        QVERIFY(order.push("late", request("1"), nullptr, false));
        QVERIFY(order.push("late", request("2"), nullptr, true));
        QCOMPARE(order.roomFor("late", true).shared, true);
        QCOMPARE(names(order.takeTurn()), QStringList({"other:x"}));
        QCOMPARE(names(order.takeTurn()), QStringList({"late:1"}));
        QCOMPARE(order.roomFor("late", true).shared, true);
        QCOMPARE(names(order.takeTurn()), QStringList({"late:2"}));
        QVERIFY(order.isEmpty());
        QCOMPARE(order.roomFor("late", true).shared, false);
        for (int i = 0; i < RelayRequestQueue::SharedPerPeer; ++i)
            QVERIFY(order.push("someone", request(QString::number(i)), nullptr, false));
        QVERIFY(!order.push("someone", request("past"), nullptr, false));
        order.drop("someone");
        QVERIFY(order.isEmpty());
        QCOMPARE(order.waitingOf("someone"), 0);

        RelaySessions sessions;
        for (int i = 0; i < RelaySessions::MaxPerUser + 4; ++i)
            sessions.signedIn(QString("relay-%1").arg(i), "user2");
        sessions.signedIn("relay-admin", "admin");
        QVERIFY(sessions.contains("relay-0"));
        QVERIFY(sessions.contains(QString("relay-%1").arg(RelaySessions::MaxPerUser - 1)));
        QVERIFY(!sessions.contains(QString("relay-%1").arg(RelaySessions::MaxPerUser)));
        QVERIFY(sessions.contains("relay-admin"));
        sessions.forget("relay-0");
        sessions.signedIn(QString("relay-%1").arg(RelaySessions::MaxPerUser), "user2");
        QVERIFY(sessions.contains(QString("relay-%1").arg(RelaySessions::MaxPerUser)));
        // Another user through a sign of user2's: moved, not counted twice.
        sessions.signedIn("relay-1", "admin");
        sessions.signedIn(QString("relay-%1").arg(RelaySessions::MaxPerUser + 1), "user2");
        QVERIFY(sessions.contains(QString("relay-%1").arg(RelaySessions::MaxPerUser + 1)));
    }

    void linkCarriesTheProductKeepAliveValues()
    {
        VexoClientNetworkSimple fresh;
        QCOMPARE(fresh.pingIntervalMs(), qint64(20000));
        QCOMPARE(fresh.pongTimeoutMs(), qint64(15000));
        QCOMPARE(fresh.reconnectIntervalMs(), qint64(5000));
        QCOMPARE(ClientNetworkBase::LossPauseMs, 500ul);
        QVERIFY(fresh.isP2P());
        QVERIFY(!fresh.isWrapMessageForP2P());
        QCOMPARE(QString(fresh.metaObject()->className()),
                 QString("VexoServerMediaClientP2P::VexoClientNetworkSimple"));
    }

    void signUpStoresCredentialsAndANewKeyThenSignsIn_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("relayForgotTheSign");
        QTest::addColumn<QStringList>("expectedFns");
        const QStringList signUpThenIn{"auth_trSignup", "auth_trAuth"};
        QTest::newRow("no credentials") << QVariantMap() << false << signUpThenIn;
        QTest::newRow("sign without password")
            << QVariantMap{{"p2pServer/user", "server-sign"}, {"p2pServer/key", "OldKey12"}} << false
            << signUpThenIn;
        QTest::newRow("sign-in refused with auth_saFailed")
            << QVariantMap{{"p2pServer/user", "gone"}, {"p2pServer/pwd", "pw"}, {"p2pServer/key", "OldKey12"}}
            << true << QStringList{"auth_trAuth", "auth_trSignup", "auth_trAuth"};
    }
    void signUpStoresCredentialsAndANewKeyThenSignsIn()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, relayForgotTheSign);
        QFETCH(QStringList, expectedFns);
        FakeRelayServer relay;
        relay.setRefuseUnknownSigns(relayForgotTheSign);
        ServerHarness harness;
        QVERIFY(startSignedIn(harness, relay, stored));

        QCOMPARE(fnsWithoutPings(relay), expectedFns);
        QCOMPARE(relay.signedUp(), QStringList{"peer1"});
        const QJsonObject signUp = relay.messagesWithFn("auth_trSignup").first();
        QCOMPARE(signUp.value("values").toObject(), (QJsonObject{{"peerType", 0}}));
        QVERIFY(!signUp.value("_receiver").toString().isEmpty());
        if (relayForgotTheSign)
            QCOMPARE(relay.messagesWithFn("auth_trAuth").first().value("sign").toString(), QString("gone"));

        // The new credentials and a new key are stored in the file; the
        // sign-in that follows, on a new connection, uses them.
        QSettings file(harness.app().settings()->fileName(), QSettings::IniFormat);
        QCOMPARE(file.value("p2pServer/user").toString(), QString("peer1"));
        QCOMPARE(file.value("p2pServer/pwd").toString(), relayPwdOf("peer1"));
        const QString key = file.value("p2pServer/key").toString();
        QVERIFY2(QRegularExpression("^[A-Za-z0-9]{8}$").match(key).hasMatch(), qPrintable(key));
        QVERIFY(key != stored.value("p2pServer/key").toString());
        const QJsonObject signIn = relay.messagesWithFn("auth_trAuth").last();
        QCOMPARE(signIn.value("sign").toString(), QString("peer1"));
        QCOMPARE(signIn.value("SID").toString(), relayPwdOf("peer1"));
        QCOMPARE(relay.acceptedCount(), expectedFns.size());
        // No credential of the link reaches the log.
        for (const QString& line : harness.log().lines())
            QVERIFY2(!line.contains(relayPwdOf("peer1")) && !line.contains(key), qPrintable(line));
    }

    void signInAnsweredWithResFalseStaysUnwrappedAndConnected()
    {
        FakeRelayServer relay;
        relay.setActAsRelay(true);
        relay.setSignInResult(false);
        QVERIFY(relay.listen());
        ServerHarness harness;
        harness.useRelayServer(relay.port(), kStoredCredentials);
        QVERIFY(harness.start());
        QTRY_COMPARE_WITH_TIMEOUT(relay.messagesWithFn("auth_trAuth").size(), 1, 15000);
        // Nothing moves on: no new attempt, no sign-up, the key kept.
        QVERIFY(linkCaughtUp(relay));
        QCOMPARE(fnsWithoutPings(relay), QStringList{"auth_trAuth"});
        QCOMPARE(relay.acceptedCount(), 1);
        QCOMPARE(relay.clientCount(), 1);
        QVERIFY(!link()->isWrapMessageForP2P());
        QCOMPARE(setting("p2pServer/key"), QString("Key12345"));
    }

    void lossOfTheConnectionClearsWrappedModeUntilTheNextSignIn()
    {
        FakeRelayServer relay;
        ServerHarness harness;
        QVERIFY(startSignedIn(harness, relay));
        // The relay drops the link and refuses the next sign-in with RES false:
        // the link is back, unwrapped.
        relay.setSignInResult(false);
        relay.dropClients();
        QTRY_COMPARE_WITH_TIMEOUT(relay.messagesWithFn("auth_trAuth").size(), 2, 15000);
        QVERIFY(!link()->isWrapMessageForP2P());
        QVERIFY(linkCaughtUp(relay));
        QVERIFY(!link()->isWrapMessageForP2P());
        // The next loss and a successful sign-in wrap it again.
        relay.setSignInResult(true);
        relay.dropClients();
        QTRY_VERIFY_WITH_TIMEOUT(link()->isWrapMessageForP2P(), 15000);
        QCOMPARE(relay.messagesWithFn("auth_trAuth").size(), 3);
        QCOMPARE(relay.acceptedCount(), 3);
        QVERIFY(relay.messagesWithFn("auth_trSignup").isEmpty());
    }

    void silentRelayDropsTheLinkAfterThePongTimeoutAndItSignsInAgain()
    {
        shortenKeepAlive();
        FakeRelayServer relay;
        ServerHarness harness;
        QVERIFY(startSignedIn(harness, relay));

        // Answered pings keep the one connection; they go to the relay
        // server itself, unwrapped, although the link is in wrapped mode.
        QTRY_VERIFY_WITH_TIMEOUT(relay.messagesWithFn("userSession_trPing").size() >= 3, 15000);
        QCOMPARE(relay.acceptedCount(), 1);
        QVERIFY(relay.messagesWithFn("tcpRelay_trRequest").isEmpty());
        for (const QJsonObject& ping : relay.messagesWithFn("userSession_trPing"))
            QCOMPARE(QStringList(ping.keys()), (QStringList{"FN", "_receiver"}));

        // Withheld pongs: a ping, then the drop, then a new connection that
        // signs in again.
        QStringList events;
        connect(&relay, &FakeRelayServer::messageReceived, this,
                [&events](QJsonObject m) { events << m.value("FN").toString(); });
        connect(&relay, &FakeRelayServer::clientDisconnected, this, [&events] { events << "dropped"; });
        relay.setAnswerPings(false);
        QTRY_COMPARE_WITH_TIMEOUT(relay.messagesWithFn("auth_trAuth").size(), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(link()->isWrapMessageForP2P(), 15000);
        QCOMPARE(relay.acceptedCount(), 2);
        const int dropped = events.indexOf("dropped");
        QVERIFY2(dropped > 0, qPrintable(events.join(',')));
        QCOMPARE(events.at(dropped - 1), QString("userSession_trPing"));
        QCOMPARE(events.at(dropped + 1), QString("auth_trAuth"));
        relay.setAnswerPings(true);
    }

    // The relay's answer to a ping is read behind frames that keep coming
    // for longer than the answer's wait, wait after wait: the link stays,
    // since the relay is heard all along.
    void pongHeldBackBehindFramesLongerThanItsWaitKeepsTheLink()
    {
        shortenKeepAlive();
        FakeRelayServer relay;
        ServerHarness harness;
        QVERIFY(startSignedIn(harness, relay));
        const int serverLink = relay.indexOfSign("server-sign");
        QVERIFY(serverLink >= 0);
        relay.setAnswerPings(false);
        // Each ping is answered 1.5 s late (twice its wait), with a frame
        // for nobody every 50 ms meanwhile.
        const QByteArray other = FakeRelayServer::frame(QJsonObject{{"FN", "users_srNothing"}});
        QList<qint64> pongsDue;
        int pings = relay.messagesWithFn("userSession_trPing").size();
        int pongs = 0;
        QElapsedTimer flooding;
        flooding.start();
        while (flooding.elapsed() < 6000 && relay.acceptedCount() == 1)
        {
            for (const int seen = relay.messagesWithFn("userSession_trPing").size(); pings < seen; ++pings)
                pongsDue << flooding.elapsed() + 1500;
            while (!pongsDue.isEmpty() && pongsDue.first() <= flooding.elapsed())
            {
                pongsDue.removeFirst();
                relay.send(QJsonObject{{"FN", "userSession_saPing"}, {"RES", true}}, serverLink);
                ++pongs;
            }
            relay.writeRaw(other, serverLink);
            QTest::qWait(50);
        }
        relay.setAnswerPings(true);
        qInfo("%d pings, %d answered late", pings, pongs);
        QCOMPARE(relay.acceptedCount(), 1);
        QVERIFY2(pongs >= 3, qPrintable(QString::number(pongs)));
        QCOMPARE(relay.messagesWithFn("auth_trAuth").size(), 1);
        QVERIFY(link()->isWrapMessageForP2P());
        QVERIFY(!harness.log().contains(QString("Connection to '127.0.0.1:%1' lost").arg(relay.port())));
    }

    // Frames of envelopes with a wrong or empty key are dropped after a
    // look at each key: none of them is parsed or waits in a queue, and a
    // keyed request among them is parsed alone and served.
    void envelopesWithoutTheKeyAreNeverParsed()
    {
        FakeRelayServer relay;
        ServerHarness harness;
        QVERIFY(startSignedIn(harness, relay));
        const int serverLink = relay.indexOfSign("server-sign");
        QVERIFY(serverLink >= 0);
        const auto handler = link()->handleReceivedMessages().objectCast<HandleRecievedMessages>();
        QVERIFY(handler);
        RemoteClient remote;
        QVERIFY(remote.signIn(relay, "remote-1"));
        const auto envelope = [](const QString& sender, const QString& key, const QString& tag)
        {
            return FakeRelayServer::envelope(sender, key,
                                             QJsonObject{{"FN", "deviceType_trGetList"},
                                                         {"_receiver", tag},
                                                         {"sign", "admin"},
                                                         {"pwd", VexoCore::Utils::getPwdHash(QString())}});
        };
        const quint64 before = handler->parsedRequests();
        QJsonArray withoutKey;
        for (int i = 0; i < 200; ++i)
            withoutKey.append(envelope(QString("nokey-%1").arg(i % 4), i % 5 == 0 ? QString() : "Key99999",
                                       QString("nokey-%1").arg(i)));
        for (int frame = 0; frame < 20; ++frame)
            relay.sendArray(withoutKey, serverLink);
        QJsonArray mixed = withoutKey;
        mixed.insert(100, envelope("remote-1", "Key12345", "keyed"));
        relay.sendArray(mixed, serverLink);
        QVERIFY(remote.waitFor("deviceType_saGetList"));
        // The marker comes after the frames on the link's connection.
        QList<DTO> earlier;
        QVERIFY(remote.catchUp("server-sign", VexoCore::Utils::getPwdHash("Key12345"),
                               DTO{{"FN", "deviceType_trGetList"},
                                   {"_receiver", "marker"},
                                   {"sign", "admin"},
                                   {"pwd", VexoCore::Utils::getPwdHash(QString())}},
                               "deviceType_saGetList", 0, &earlier));
        // The keyed request and the marker only.
        QCOMPARE(handler->parsedRequests() - before, quint64(2));
        for (const QJsonObject& m : relay.messagesWithFn("tcpRelay_trRequest"))
            QVERIFY(!receiverOf(m).startsWith("nokey-"));
        // Each frame was looked through, none refused for what it unpacks into.
        QVERIFY(!harness.log().contains("it would unpack into"));
    }

    // The relay key edited in the settings file while the link runs holds
    // for the next request: the old key is refused, the new one served and
    // answered under it; for a frame the link scans and for one it parses
    // whole.
    void keyChangedWhileTheLinkRunsHoldsForTheNextRequest_data()
    {
        QTest::addColumn<bool>("parsedWhole");
        QTest::newRow("scanned frames") << false;
        QTest::newRow("frames parsed whole") << true;
    }
    void keyChangedWhileTheLinkRunsHoldsForTheNextRequest()
    {
        QFETCH(bool, parsedWhole);
        FakeRelayServer relay;
        ServerHarness harness;
        QVERIFY(startSignedIn(harness, relay));
        const int serverLink = relay.indexOfSign("server-sign");
        QVERIFY(serverLink >= 0);
        RemoteClient remote;
        QVERIFY(remote.signIn(relay, "remote-1"));
        const auto ask = [&](const QString& key, const QString& tag)
        {
            const QJsonObject envelope =
                FakeRelayServer::envelope("remote-1", key,
                                          QJsonObject{{"FN", "deviceType_trGetList"},
                                                      {"_receiver", tag},
                                                      {"sign", "admin"},
                                                      {"pwd", VexoCore::Utils::getPwdHash(QString())}});
            // A message beside the envelope leaves the frame to the full parse.
            relay.sendArray(parsedWhole ? QJsonArray{envelope, QJsonObject{{"FN", "tcpRelay_srNothing"}}}
                                        : QJsonArray{envelope},
                            serverLink);
        };
        // The answer to the request tagged so (with tagged, to any whose tag
        // begins so).
        const auto answerTo =
            [&](const QString& tag, DTO* envelope, int timeoutMs = 15000, bool tagged = false)
        {
            return remote.wire.waitForMessage(
                [&](const DTO& m)
                {
                    const QString receiver =
                        m.value("wrappedMessage").toObject().value("_receiver").toString();
                    return m.value("FN").toString() == "tcpRelay_srRequest" &&
                           (tagged ? receiver.startsWith(tag + " ") : receiver == tag);
                },
                envelope, timeoutMs);
        };
        const auto setKey = [&](const QString& key)
        {
            QSettings file(harness.app().settings()->fileName(), QSettings::IniFormat);
            file.setValue("p2pServer/key", key);
        };
        // The link looks at the file again within a few milliseconds: asked
        // until the key is taken (a request before that is refused).
        const auto servedWith = [&](const QString& key, const QString& tag, DTO* envelope)
        {
            QDeadlineTimer deadline(20000);
            for (int attempt = 0; !deadline.hasExpired(); ++attempt)
            {
                ask(key, QString("%1 %2").arg(tag).arg(attempt));
                if (answerTo(tag, envelope, 1000, true))
                    return true;
            }
            return false;
        };
        DTO answer;
        ask("Key12345", "before");
        QVERIFY(answerTo("before", &answer));
        QCOMPARE(answer.value("key").toString(), VexoCore::Utils::getPwdHash("Key12345"));
        setKey("Key67890");
        QVERIFY(servedWith("Key67890", "new key", &answer));
        QCOMPARE(answer.value("key").toString(), VexoCore::Utils::getPwdHash("Key67890"));
        const int from = remote.wire.messages().size();
        ask("Key12345", "old key");
        ask("Key67890", "new key again");
        QVERIFY(answerTo("new key again", &answer));
        QCOMPARE(innerFns(remote.wire.messages().mid(from)),
                 (QStringList{"auth_srKeyIsNotMatch", "deviceType_saGetList"}));
        // And back: the first key holds again, the second no longer.
        setKey("Key12345");
        QVERIFY(servedWith("Key12345", "first key again", &answer));
        const int back = remote.wire.messages().size();
        ask("Key67890", "second key again");
        ask("Key12345", "first key once more");
        QVERIFY(answerTo("first key once more", &answer));
        QCOMPARE(innerFns(remote.wire.messages().mid(back)),
                 (QStringList{"auth_srKeyIsNotMatch", "deviceType_saGetList"}));
    }

    void relayedRequestRunsOnlyWithTheKeyAndTheUsersPassword_data()
    {
        QTest::addColumn<QString>("serverKey");
        QTest::addColumn<QString>("clientKey");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QString>("reply");
        const QString emptyHash = VexoCore::Utils::getPwdHash(QString());
        const QString secretHash = VexoCore::Utils::getPwdHash("secret");
        QTest::newRow("right key, right password") << "Key12345"
                                                   << "Key12345"
                                                   << "user2" << secretHash << "device_saCreate";
        QTest::newRow("empty key") << "Key12345"
                                   << ""
                                   << "user2" << secretHash << "auth_srKeyIsEmpty";
        QTest::newRow("wrong key") << "Key12345"
                                   << "Key99999"
                                   << "user2" << secretHash << "auth_srKeyIsNotMatch";
        QTest::newRow("server key empty, client key empty") << ""
                                                            << ""
                                                            << "user2" << secretHash << "auth_srKeyIsEmpty";
        QTest::newRow("server key empty, client key set") << ""
                                                          << "Key12345"
                                                          << "user2" << secretHash << "auth_srKeyIsNotMatch";
        QTest::newRow("right key, wrong password") << "Key12345"
                                                   << "Key12345"
                                                   << "user2" << emptyHash << "auth_srKeyIsNotMatch";
        QTest::newRow("right key, no password") << "Key12345"
                                                << "Key12345"
                                                << "user2"
                                                << ""
                                                << "auth_srKeyIsNotMatch";
        QTest::newRow("right key, unknown sign") << "Key12345"
                                                 << "Key12345"
                                                 << "nobody" << emptyHash << "auth_srKeyIsNotMatch";
        QTest::newRow("right key, blocked user") << "Key12345"
                                                 << "Key12345"
                                                 << "user3" << emptyHash << "auth_srKeyIsNotMatch";
    }
    void relayedRequestRunsOnlyWithTheKeyAndTheUsersPassword()
    {
        QFETCH(QString, serverKey);
        QFETCH(QString, clientKey);
        QFETCH(QString, sign);
        QFETCH(QString, pwd);
        QFETCH(QString, reply);
        FakeRelayServer relay;
        ServerHarness harness;
        QVERIFY(startSignedIn(harness, relay));
        harness.db()->execUpdate("UPDATE users SET pwd=:p WHERE sign='user2'",
                                 {{":p", VexoCore::Utils::getPwdHash("secret")}});
        harness.db()->execUpdate("UPDATE users SET blocked=:b WHERE sign='user3'", {{":b", true}});
        // The key as edited in the settings file while the server runs.
        {
            QSettings file(harness.app().settings()->fileName(), QSettings::IniFormat);
            file.setValue("p2pServer/key", serverKey);
        }
        RemoteClient remote;
        QVERIFY(remote.signIn(relay, "remote-1"));

        const QString name = QString("relayed-%1").arg(QTest::currentDataTag());
        const int sent = remote.wire.messages().size();
        remote.send(setting("p2pServer/user"), VexoCore::Utils::getPwdHash(clientKey),
                    DTO{{"FN", "device_trCreate"},
                        {"_receiver", "41"},
                        {"sign", sign},
                        {"pwd", pwd},
                        {"values", QJsonObject{{"deviceName", name},
                                               {"rstIdDeviceType", 2},
                                               {"source", "rtsp://127.0.0.1/relayed"},
                                               {"enabled", false}}}});
        DTO envelope;
        QVERIFY(remote.waitFor(reply, &envelope));
        // The reply is wrapped for the sender: the server's relay sign as
        // sender, the hash of the server's key, no user credentials inside.
        QCOMPARE(envelope.value("senderSign").toString(), setting("p2pServer/user"));
        QCOMPARE(envelope.value("key").toString(), VexoCore::Utils::getPwdHash(serverKey));
        const QJsonObject inner = envelope.value("wrappedMessage").toObject();
        QVERIFY(inner.value("sign").isNull() && inner.value("pwd").isNull());

        // The relayed request is logged, but neither the user's password hash
        // nor the relay key reaches the log.
        QVERIFY(harness.log().contains("tcpRelay_srRequest"));
        for (const QString& line : harness.log().lines())
            QVERIFY2(!line.contains(VexoCore::Utils::getPwdHash("secret")) &&
                         !line.contains(VexoCore::Utils::getPwdHash("Key12345")) &&
                         !line.contains("Key12345"),
                     qPrintable(line));

        const bool accepted = reply == "device_saCreate";
        QCOMPARE(deviceCount(harness, name), accepted ? 1 : 0);
        if (accepted)
        {
            QVERIFY(inner.value("RES").toBool());
            QCOMPARE(inner.value("_receiver").toString(), QString("41"));
            // Created for the user the request named (user2's id is 4).
            QSqlQuery q =
                harness.db()->execSelect("SELECT rstIdOwner FROM device WHERE deviceName=:n", {{":n", name}});
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 4);
        }
        else
        {
            // Nothing else comes back, and the sign is not marked as relayed.
            // The marker: a later relayed request whose answer tells from the
            // refusal (with the server's key empty, nothing is run: a refusal
            // of another kind).
            DTO marker{{"FN", "deviceType_trGetList"},
                       {"_receiver", "marker"},
                       {"sign", "admin"},
                       {"pwd", VexoCore::Utils::getPwdHash(QString())}};
            QString markerKey = serverKey;
            QString markerFn = "deviceType_saGetList";
            if (serverKey.isEmpty())
            {
                // A refusal carries no "_receiver": told apart by its kind.
                const bool emptyRefused = reply == "auth_srKeyIsEmpty";
                markerKey = emptyRefused ? "Marker12" : QString();
                markerFn = emptyRefused ? "auth_srKeyIsNotMatch" : "auth_srKeyIsEmpty";
                marker.remove("_receiver");
            }
            QList<DTO> earlier;
            QVERIFY(remote.catchUp(setting("p2pServer/user"), VexoCore::Utils::getPwdHash(markerKey), marker,
                                   markerFn, sent, &earlier));
            QCOMPARE(innerFns(earlier), QStringList{reply});
            QVERIFY(
                !ServerController::ControllerBase::spVexoGlobalTableConnections()->connection(sign).relayed);
        }
    }

    void malformedOrUnplaceableRelayedRequestsAreLoggedWithoutAnswer_data()
    {
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no underscore") << "deviceTrGetList"
                                       << "error command format command: 'deviceTrGetList'";
        QTest::newRow("three parts") << "device_tr_GetList"
                                     << "error command format command: 'device_tr_GetList'";
        QTest::newRow("unknown controller") << "moduleSystem_trGetList"
                                            << "Unknown controller";
        QTest::newRow("unknown action") << "device_trNothing"
                                        << "Can't find appropriate handler for command: device_trNothing";
    }
    void malformedOrUnplaceableRelayedRequestsAreLoggedWithoutAnswer()
    {
        QFETCH(QString, fn);
        QFETCH(QString, logged);
        FakeRelayServer relay;
        ServerHarness harness;
        QVERIFY(startSignedIn(harness, relay));
        RemoteClient remote;
        QVERIFY(remote.signIn(relay, "remote-1"));
        const int sent = remote.wire.messages().size();
        remote.send(setting("p2pServer/user"), VexoCore::Utils::getPwdHash("Key12345"),
                    DTO{{"FN", fn}, {"sign", "admin"}, {"pwd", VexoCore::Utils::getPwdHash(QString())}});
        VERIFY_TOLD(harness.log().waitFor(logged), harness.log().lines().join('\n'));
        QList<DTO> earlier;
        QVERIFY(remote.catchUp(setting("p2pServer/user"), VexoCore::Utils::getPwdHash("Key12345"),
                               DTO{{"FN", "deviceType_trGetList"},
                                   {"_receiver", "marker"},
                                   {"sign", "admin"},
                                   {"pwd", VexoCore::Utils::getPwdHash(QString())}},
                               "deviceType_saGetList", sent, &earlier));
        QCOMPARE(innerFns(earlier), QStringList());
    }

    void answersGoBackOnTheRoadOfTheirRequestPushesPreferTheDirectConnection()
    {
        FakeRelayServer relay;
        ServerHarness harness;
        QVERIFY(startSignedIn(harness, relay));
        const QString serverSign = setting("p2pServer/user");
        const QString keyHash = VexoCore::Utils::getPwdHash("Key12345");
        const QString adminPwd = VexoCore::Utils::getPwdHash(QString());
        WireTestClient direct;
        direct.setServeEventsWhileWaiting(true);
        QVERIFY(harness.signIn(direct, "admin"));
        RemoteClient remote;
        QVERIFY(remote.signIn(relay, "remote-1"));

        // A relayed list request: answered through the relay only.
        remote.send(
            serverSign, keyHash,
            DTO{{"FN", "deviceType_trGetList"}, {"_receiver", "1"}, {"sign", "admin"}, {"pwd", adminPwd}});
        DTO envelope;
        QVERIFY(remote.waitFor("deviceType_saGetList", &envelope));
        QCOMPARE(envelope.value("wrappedMessage").toObject().value("_receiver").toString(), QString("1"));
        QVERIFY(!envelope.value("wrappedMessage").toObject().value("entries").toArray().isEmpty());
        QVERIFY(
            ServerController::ControllerBase::spVexoGlobalTableConnections()->connection("admin").relayed);

        // The same user's direct request, after the sign is marked relayed:
        // answered on its connection only.
        direct.clearReceived();
        const int beforeDirect = remote.wire.messages().size();
        direct.send(DTO{{"FN", "deviceType_trGetList"}, {"_receiver", "2"}});
        DTO answer;
        QVERIFY(direct.waitForFn("deviceType_saGetList", &answer));
        QCOMPARE(answer.value("_receiver").toString(), QString("2"));
        const DTO marker{
            {"FN", "deviceType_trGetList"}, {"_receiver", "marker"}, {"sign", "admin"}, {"pwd", adminPwd}};
        QList<DTO> earlier;
        QVERIFY(remote.catchUp(serverSign, keyHash, marker, "deviceType_saGetList", beforeDirect, &earlier));
        QCOMPARE(innerFns(earlier), QStringList());

        // A relayed create: the answer through the relay, the push to the
        // user's registered direct connection.
        direct.clearReceived();
        const int beforeCreate = remote.wire.messages().size();
        remote.send(serverSign, keyHash,
                    DTO{{"FN", "device_trCreate"},
                        {"_receiver", "3"},
                        {"sign", "admin"},
                        {"pwd", adminPwd},
                        {"values", QJsonObject{{"deviceName", "relayed-1"},
                                               {"rstIdDeviceType", 2},
                                               {"source", "rtsp://127.0.0.1/relayed"},
                                               {"enabled", false}}}});
        QVERIFY(remote.waitFor("device_saCreate"));
        QVERIFY(direct.waitForFn("device_srInserted"));
        QVERIFY(remote.catchUp(serverSign, keyHash, marker, "deviceType_saGetList", beforeCreate, &earlier));
        QCOMPARE(innerFns(earlier), QStringList{"device_saCreate"});

        // Without a direct connection the push goes through the relay.
        direct.disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!harness.server()->containsVexoConnection("admin"), 10000);
        remote.send(serverSign, keyHash,
                    DTO{{"FN", "device_trCreate"},
                        {"_receiver", "4"},
                        {"sign", "admin"},
                        {"pwd", adminPwd},
                        {"values", QJsonObject{{"deviceName", "relayed-2"},
                                               {"rstIdDeviceType", 2},
                                               {"source", "rtsp://127.0.0.1/relayed"},
                                               {"enabled", false}}}});
        QVERIFY(remote.waitFor("device_saCreate"));
        QVERIFY(remote.waitFor("device_srInserted"));
    }

    void programSignsUpAtTheRelayAndStopsCleanly()
    {
        FakeRelayServer relay;
        relay.setActAsRelay(true);
        QVERIFY(relay.listen());
        ServerRun run;
        QVERIFY(run.valid());
        run.writeSettings({{"server/port", freeTcpPort()}, {"p2pServer/port", relay.port()}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QTRY_COMPARE_WITH_TIMEOUT(relay.messagesWithFn("auth_trAuth").size(), 1, 30000);
        QCOMPARE(fnsWithoutPings(relay), (QStringList{"auth_trSignup", "auth_trAuth"}));
        // The settings file is written when the program's settings next sync:
        // on a busy machine that can come after the sign-in reached the relay.
        TRY_VERIFY_TOLD(run.setting("p2pServer/user").toString() == "peer1",
                        "the relay's sign in the settings: '" + run.setting("p2pServer/user").toString() +
                            "'\n" + run.logTails(),
                        30000);
        TRY_VERIFY_TOLD(run.setting("p2pServer/pwd").toString() == relayPwdOf("peer1"), run.logTails(),
                        30000);
        QVERIFY(
            QRegularExpression("^[A-Za-z0-9]{8}$").match(run.setting("p2pServer/key").toString()).hasMatch());
        QCOMPARE(run.stop(), 0);
    }

    // A live view asked through the relay from the program ends when the
    // program's link to the relay is lost: the camera's RTP stops and the
    // device row forgets the stream.
    void programEndsARelayedViewWhenItsLinkIsLost()
    {
        const QString serverSign = "server-sign";
        const QString relayKey = "Key12345";
        FakeRelayServer relay;
        relay.setActAsRelay(true);
        QVERIFY(relay.listen());
        FakeUdpResolver resolver;
        QVERIFY(resolver.listen());
        PipelineTest::RtspTestServer camera;
        PipelineTest::RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        QVERIFY2(camera.start(options), qPrintable(camera.errorText()));

        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings({{"server/port", port},
                           {"p2pServer/port", relay.port()},
                           {"p2pServer/user", serverSign},
                           {"p2pServer/pwd", "server-pwd"},
                           {"p2pServer/key", relayKey},
                           {"p2pServer/udpResolverPort", resolver.port()},
                           {"server/allowEmptyPasswordFromNetwork", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QTRY_VERIFY_WITH_TIMEOUT(relay.indexOfSign(serverSign) >= 0, 30000);

        const QString connection = QUuid::createUuid().toString();
        qint64 device = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
            db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
        }
        const auto scalar = [&connection](const QString& sql)
        {
            QSqlQuery q(QSqlDatabase::database(connection));
            const QVariant value = q.exec(sql) && q.next() ? q.value(0) : QVariant();
            q.finish();
            return value;
        };
        {
            WireTestClient admin;
            QVERIFY(admin.signIn(port, "admin"));
            const DTO created = admin.ask(
                "device_trCreate",
                DTO{{"values", QJsonObject{{"deviceName", "door"},
                                           {"rstIdDeviceType",
                                            scalar("SELECT id FROM deviceType WHERE code = 2").toInt()},
                                           {"source", camera.url()},
                                           {"enabled", true}}}});
            device = created.value("entry").toObject().value("id").toVariant().toLongLong();
            QVERIFY2(device > 0, created.data().constData());
        }

        RelayRemoteClient remote;
        QVERIFY(remote.signIn(relay, "remote-1"));
        const RelayLivePaths::Relayed relayed = [&](const QString& fn, const DTO& request)
        {
            DTO body(request);
            body.insert("FN", fn);
            body.insert("sign", "admin");
            body.insert("pwd", WireTestClient::emptyPwdHash());
            remote.send(serverSign, VexoCore::Utils::getPwdHash(relayKey), body);
            DTO envelope;
            if (!remote.waitFor(QString(fn).replace("_tr", "_sa"), &envelope))
                return DTO{{"RES", "no answer to " + fn}};
            return DTO(envelope.value("wrappedMessage").toObject());
        };
        PeersManager clientPeers;
        RelayLivePaths paths;
        QString why;
        QVERIFY2(paths.punch(clientPeers, resolver.port(), remote, relayed, "live-1", &why), qPrintable(why));
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::Any, paths.clientRtpPort));
        // Asked again until the server has released its punched peers and
        // the camera's pipeline runs.
        DTO answer;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (answer = relayed("device_trGetSDPP2P",
                              DTO{{"idDevice", device}, {"rtp", paths.rtp}, {"rtcp", paths.rtcp}}))
                    .value("RES") == QJsonValue(true),
            answer.data().constData(), 30000);
        const auto datagramsWithin = [&](int ms)
        {
            int count = 0;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < ms)
            {
                if (!receiver.hasPendingDatagrams() && !receiver.waitForReadyRead(50))
                    continue;
                count += receiver.receiveDatagram().senderPort() == paths.serverRtpPort ? 1 : 0;
            }
            return count;
        };
        QVERIFY(datagramsWithin(5000) > 0);
        QVERIFY(!scalar(QString("SELECT rtpSenderConsumerKey FROM device WHERE id = %1").arg(device))
                     .toString()
                     .isEmpty());

        relay.dropClient(relay.indexOfSign(serverSign));
        QElapsedTimer stopping;
        stopping.start();
        while (datagramsWithin(1500) > 0 && stopping.elapsed() < 20000)
            ;
        QCOMPARE(datagramsWithin(1500), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            scalar(QString("SELECT rtpSenderConsumerKey FROM device WHERE id = %1").arg(device))
                .toString()
                .isEmpty(),
            5000);
        QCOMPARE(run.stop(), 0);
        QSqlDatabase::database(connection).close();
        QSqlDatabase::removeDatabase(connection);
    }
};

QTEST_GUILESS_MAIN(TestRelayLink)
#include "tst_relayLink.moc"
