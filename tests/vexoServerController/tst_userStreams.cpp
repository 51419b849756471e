// Live streams end with the connection that asked for them: the connection's
// clean-up hands the RTP sender keys it asked for to the pipeline's consumer
// manager (brought up by start-up's routines in the harness) and clears them
// in the device rows that hold them; streams that other connections asked
// for, of other users or of the same user, stay.
#include "ServerHarness.h"

#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/LiveStreamRequesters.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"
#include "vexoRestreamer/consumers/RtpSenderStreamConsumer.h"

#include <QSqlQuery>
#include <QtTest>
#include <memory>

#ifndef CORVANE_STREAMS_DRIVER
#define CORVANE_STREAMS_DRIVER "QSQLITE"
#endif

using ServerController::LiveStreamRequesters;
using VexoStreamer::ConsumerManager;
using VexoStreamer::RtpSenderStreamConsumer;

class TestUserStreams : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    // Live views by name: the consumer, its key, the camera row that holds it.
    QMap<QString, QString> keys;
    QMap<QString, std::weak_ptr<RtpSenderStreamConsumer>> consumers;
    QMap<QString, int> cameras;

    ConsumerManager* manager() { return SpSingleton<ConsumerManager>::handle().data(); }
    VexoTcpServerBase* server() { return harness->server(); }

    QVariant scalar(const QString& sql, const QMap<QString, QVariant>& params)
    {
        QSqlQuery q = harness->db()->execSelect(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }

    // The key stored in the view's camera row ("" for NULL).
    QString storedKey(const QString& view)
    {
        return scalar("SELECT rtpSenderConsumerKey FROM device WHERE id = :id", {{":id", cameras[view]}})
            .toString();
    }

    // The requester of the sign's registered (latest) connection.
    QString connectionOf(const QString& sign)
    {
        return LiveStreamRequesters::connection(server()->baseVexoConnection(sign)->connectionKey());
    }

    // A started RTP sender registered with the consumer manager, its key
    // stored in a camera row given to the user, noted for the requester as
    // a live-stream request notes it.
    void giveLiveView(const QString& view, const QString& sign, int deviceId, const QString& requester)
    {
        auto consumer = std::make_shared<RtpSenderStreamConsumer>("{camera-" + view.toStdString() + "}");
        QSignalSpy ready(consumer.get(), &VexoCore::VexoThreadBase::initFinished);
        consumer->start();
        QVERIFY(ready.wait(10000) || !ready.isEmpty());
        manager()->appendConsumer(consumer);
        const QString key = QString::fromStdString(consumer->key());
        harness->db()->execUpdate("UPDATE device SET rstIdOwner = (SELECT id FROM users WHERE sign = :sign), "
                                  "rtpSenderConsumerKey = :key WHERE id = :id",
                                  {{":sign", sign}, {":key", key}, {":id", deviceId}});
        LiveStreamRequesters::record(requester, key);
        keys[view] = key;
        consumers[view] = consumer;
        cameras[view] = deviceId;
    }

    bool released(const QString& view)
    {
        return !manager()->consumerByKey(keys[view].toStdString()) && consumers[view].expired() &&
               storedKey(view).isEmpty();
    }
    bool running(const QString& view)
    {
        return manager()->consumerByKey(keys[view].toStdString()) && !consumers[view].expired() &&
               storedKey(view) == keys[view];
    }

    QList<int> devices()
    {
        QSqlQuery ids = harness->db()->execSelect("SELECT id FROM device WHERE id > 1 ORDER BY id", {});
        QList<int> found;
        while (ids.next())
            found << ids.value(0).toInt();
        return found;
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_STREAMS_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run is skipped");
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        QVERIFY(manager());
    }
    void cleanupTestCase() { harness.reset(); }

    void init()
    {
        keys.clear();
        consumers.clear();
        cameras.clear();
        QVERIFY(devices().size() >= 2);
    }
    void cleanup()
    {
        for (const QString& key : keys)
            emit manager()->eraseByKeySignal(key);
        QTRY_COMPARE_WITH_TIMEOUT(manager()->count(), 0, 10000);
        harness->db()->execUpdate("UPDATE device SET rstIdOwner = 2, rtpSenderConsumerKey = NULL", {});
        // The function's clients are gone; the server lets their connections
        // go in its own threads, and the next function counts connections.
        QTRY_COMPARE_WITH_TIMEOUT(server()->baseConnectionCount(), 0, 30000);
    }

    // Two users with a view each, asked for by their connections; the end of
    // one connection ends its own view only (the admin asked for none).
    void endOfAConnectionReleasesOnlyItsStreams_data()
    {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QStringList>("released");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("a user with a live view") << "user1" << QStringList{"user1"} << QStringList{"user2"};
        QTest::newRow("the other user") << "user2" << QStringList{"user2"} << QStringList{"user1"};
        QTest::newRow("a user without one") << "admin" << QStringList{} << QStringList{"user1", "user2"};
    }
    void endOfAConnectionReleasesOnlyItsStreams()
    {
        QFETCH(QString, sign);
        QFETCH(QStringList, released);
        QFETCH(QStringList, kept);
        const QList<int> ids = devices();
        QMap<QString, std::shared_ptr<WireTestClient>> clients;
        for (const QString& user : {"user1", "user2", "admin"})
        {
            clients[user] = std::make_shared<WireTestClient>();
            QVERIFY(harness->signIn(*clients[user], user));
        }
        giveLiveView("user1", "user1", ids[0], connectionOf("user1"));
        giveLiveView("user2", "user2", ids[1], connectionOf("user2"));
        QVERIFY(running("user1") && running("user2"));

        clients[sign]->disconnect();
        for (const QString& view : released)
            QTRY_VERIFY2_WITH_TIMEOUT(this->released(view), qPrintable(view), 10000);
        // For a connection without streams, its clean-up has run once the
        // registry has forgotten the sign.
        QTRY_VERIFY_WITH_TIMEOUT(!server()->containsVexoConnection(sign), 10000);
        for (const QString& view : kept)
            QVERIFY2(running(view), qPrintable(view));
    }

    // Two clients of one user, each watching its own camera: the end of
    // either one, older or newer, ends only its view; the other client goes
    // on watching until its own end.
    void anotherClientOfTheSameUserKeepsItsStream_data()
    {
        QTest::addColumn<bool>("olderEndsFirst");
        QTest::newRow("older client ends first") << true;
        QTest::newRow("newer client ends first") << false;
    }
    void anotherClientOfTheSameUserKeepsItsStream()
    {
        QFETCH(bool, olderEndsFirst);
        const QList<int> ids = devices();
        WireTestClient older;
        WireTestClient newer;
        QVERIFY(harness->signIn(older, "user1"));
        giveLiveView("older", "user1", ids[0], connectionOf("user1"));
        QVERIFY(harness->signIn(newer, "user1"));
        giveLiveView("newer", "user1", ids[1], connectionOf("user1"));
        QVERIFY(connectionOf("user1") != LiveStreamRequesters::connection(QString()));
        QCOMPARE(server()->baseConnectionCount(), 2);

        WireTestClient& first = olderEndsFirst ? older : newer;
        WireTestClient& second = olderEndsFirst ? newer : older;
        const QString firstView = olderEndsFirst ? "older" : "newer";
        const QString secondView = olderEndsFirst ? "newer" : "older";
        first.disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(released(firstView), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server()->baseConnectionCount(), 1, 10000);
        QVERIFY(running(secondView));
        second.disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(released(secondView), 10000);
    }

    // A request is noted under its connection, or under the relay peer
    // that forwarded it; a controller that serves no request has none.
    void requesterOfARequest()
    {
        WireTestClient client;
        QVERIFY(harness->signIn(client, "user2"));
        auto controller =
            ServerController::ControllerFactory::createInstance("device", VexoCore::DTO(), harness->db());
        QVERIFY(LiveStreamRequesters::requesterOf(*controller).isEmpty());
        controller->setRequester(server()->baseVexoConnection("user2"));
        QCOMPARE(LiveStreamRequesters::requesterOf(*controller), connectionOf("user2"));
        controller->setRelaySender("relay-peer-4");
        QCOMPARE(LiveStreamRequesters::requesterOf(*controller),
                 LiveStreamRequesters::relayPeer("relay-peer-4"));
        QVERIFY(LiveStreamRequesters::relayPeer("x") != LiveStreamRequesters::connection("x"));

        // Noted keys come back once, in order; empty texts are not noted.
        LiveStreamRequesters::record("r", "{a}");
        LiveStreamRequesters::record("r", "");
        LiveStreamRequesters::record("", "{c}");
        LiveStreamRequesters::record("r", "{b}");
        LiveStreamRequesters::record("r", "{a}");
        QCOMPARE(LiveStreamRequesters::take("r"), (QStringList{"{a}", "{b}"}));
        QVERIFY(LiveStreamRequesters::take("r").isEmpty());
        QVERIFY(LiveStreamRequesters::take("").isEmpty());

        // Many streams of one requester are all kept (the live view caps
        // bound them, refusing a new one): none is handed back to be ended.
        const QString peer = LiveStreamRequesters::relayPeer("relay-peer-5");
        QStringList keys;
        for (int i = 0; i < 40; ++i)
        {
            keys << QString("{k%1}").arg(i);
            LiveStreamRequesters::record(peer, keys.last());
        }
        QCOMPARE(LiveStreamRequesters::relayPeersWithStreams(), QStringList{"relay-peer-5"});
        // A stream that ended otherwise leaves the record.
        LiveStreamRequesters::forgetKey("{k1}");
        keys.removeAll("{k1}");
        QCOMPARE(LiveStreamRequesters::take(peer), keys);
        LiveStreamRequesters::record("r", "{x}");
        LiveStreamRequesters::forgetKey("{x}");
        QVERIFY(LiveStreamRequesters::take("r").isEmpty());
        QVERIFY(LiveStreamRequesters::relayPeersWithStreams().isEmpty());

        // A relay peer acts for the user of its latest request while it holds
        // streams; one that holds none is not noted (what the relay brings
        // leaves nothing behind), and the note goes with its last stream.
        const QString six = LiveStreamRequesters::relayPeer("relay-peer-6");
        LiveStreamRequesters::noteRelayUser("relay-peer-6", "user1");
        LiveStreamRequesters::record(six, "{v}", "user1");
        QVERIFY(LiveStreamRequesters::actsFor(six, "user1"));
        LiveStreamRequesters::noteRelayUser("relay-peer-6", "user2");
        QVERIFY(!LiveStreamRequesters::actsFor(six, "user1"));
        QVERIFY(LiveStreamRequesters::actsFor(six, "user2"));
        LiveStreamRequesters::forgetKey("{v}");
        QVERIFY(!LiveStreamRequesters::actsFor(six, "user2"));
        LiveStreamRequesters::noteRelayUser("relay-peer-6", "user2");
        QVERIFY(!LiveStreamRequesters::actsFor(six, "user2"));
        LiveStreamRequesters::record(six, "{w}", "user1");
        QVERIFY(LiveStreamRequesters::actsFor(six, "user1"));
        QCOMPARE(LiveStreamRequesters::take(six), QStringList{"{w}"});
        QVERIFY(!LiveStreamRequesters::actsFor(six, "user1"));
    }
};

QTEST_GUILESS_MAIN(TestUserStreams)
#include "tst_userStreams.moc"
