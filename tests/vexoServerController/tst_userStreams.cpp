// A user's live streams end with the user's connection: the connection's
// clean-up hands the RTP sender keys of the user's cameras to the pipeline's
// consumer manager (brought up by start-up's routines in the harness) and
// clears them in the device rows; other users' streams stay, and a replaced
// connection of the same user releases nothing.
#include "ServerHarness.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"
#include "vexoRestreamer/consumers/RtpSenderStreamConsumer.h"

#include <QSqlQuery>
#include <QtTest>
#include <memory>

#ifndef CORVANE_STREAMS_DRIVER
#define CORVANE_STREAMS_DRIVER "QSQLITE"
#endif

using VexoStreamer::ConsumerManager;
using VexoStreamer::RtpSenderStreamConsumer;

class TestUserStreams : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;
    // One live view per user, of one camera of that user, by sign.
    QMap<QString, QString> keys;
    QMap<QString, std::weak_ptr<RtpSenderStreamConsumer>> consumers;

    ConsumerManager* manager() { return SpSingleton<ConsumerManager>::handle().data(); }
    VexoTcpServerBase* server() { return harness->server(); }

    QVariant scalar(const QString& sql)
    {
        QSqlQuery q = harness->db()->execSelect(sql, {});
        return q.next() ? q.value(0) : QVariant();
    }

    // The key stored in the device row of the user's camera ("" for NULL).
    QString storedKey(const QString& sign)
    {
        return scalar(
                   QString("SELECT d.rtpSenderConsumerKey FROM device d JOIN users u ON u.id = d.rstIdOwner "
                           "WHERE u.sign = '%1'")
                       .arg(sign))
            .toString();
    }

    // A started RTP sender registered with the consumer manager, its key
    // stored in a camera row given to the user.
    void giveLiveView(const QString& sign, int deviceId)
    {
        auto consumer = std::make_shared<RtpSenderStreamConsumer>("{camera-" + sign.toStdString() + "}");
        QSignalSpy ready(consumer.get(), &VexoCore::VexoThreadBase::initFinished);
        consumer->start();
        QVERIFY(ready.wait(10000) || !ready.isEmpty());
        manager()->appendConsumer(consumer);
        const QString key = QString::fromStdString(consumer->key());
        harness->db()->execUpdate("UPDATE device SET rstIdOwner = (SELECT id FROM users WHERE sign = :sign), "
                                  "rtpSenderConsumerKey = :key WHERE id = :id",
                                  {{":sign", sign}, {":key", key}, {":id", deviceId}});
        keys[sign] = key;
        consumers[sign] = consumer;
    }

    bool released(const QString& sign)
    {
        return !manager()->consumerByKey(keys[sign].toStdString()) && consumers[sign].expired() &&
               storedKey(sign).isEmpty();
    }
    bool running(const QString& sign)
    {
        return manager()->consumerByKey(keys[sign].toStdString()) && !consumers[sign].expired() &&
               storedKey(sign) == keys[sign];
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

    // Two users with one live view each; the admin owns the other cameras,
    // none of them streaming.
    void init()
    {
        keys.clear();
        consumers.clear();
        QSqlQuery ids = harness->db()->execSelect("SELECT id FROM device WHERE id > 1 ORDER BY id", {});
        QList<int> devices;
        while (ids.next())
            devices << ids.value(0).toInt();
        QVERIFY(devices.size() >= 2);
        giveLiveView("user1", devices[0]);
        giveLiveView("user2", devices[1]);
        QVERIFY(running("user1") && running("user2"));
    }
    void cleanup()
    {
        for (const QString& key : keys)
            emit manager()->eraseByKeySignal(key);
        QTRY_COMPARE_WITH_TIMEOUT(manager()->count(), 0, 10000);
        harness->db()->execUpdate("UPDATE device SET rstIdOwner = 2, rtpSenderConsumerKey = NULL", {});
    }

    void endOfAConnectionReleasesOnlyItsUsersStreams_data()
    {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QStringList>("released");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("a user with a live view") << "user1" << QStringList{"user1"} << QStringList{"user2"};
        QTest::newRow("the other user") << "user2" << QStringList{"user2"} << QStringList{"user1"};
        QTest::newRow("a user without one") << "admin" << QStringList{} << QStringList{"user1", "user2"};
    }
    void endOfAConnectionReleasesOnlyItsUsersStreams()
    {
        QFETCH(QString, sign);
        QFETCH(QStringList, released);
        QFETCH(QStringList, kept);
        {
            WireTestClient client;
            QVERIFY(harness->signIn(client, sign));
            client.disconnect();
        }
        // The release runs when the server's side of the connection ends.
        for (const QString& user : released)
            QTRY_VERIFY2_WITH_TIMEOUT(this->released(user), qPrintable(user), 10000);
        // The ending connection has done its clean-up once its user's
        // streams are gone; for a user without streams, wait for the
        // registry to forget the sign.
        QTRY_VERIFY_WITH_TIMEOUT(!server()->containsVexoConnection(sign), 10000);
        for (const QString& user : kept)
            QVERIFY2(running(user), qPrintable(user));
    }

    // A second connection of the same user replaces the first in the
    // registry: the first one's end leaves the streams of the user, which the
    // current connection may be watching; the current one's end releases them.
    void replacedConnectionReleasesNothing()
    {
        WireTestClient first;
        WireTestClient second;
        QVERIFY(harness->signIn(first, "user1"));
        QVERIFY(harness->signIn(second, "user1"));
        QCOMPARE(server()->baseConnectionCount(), 2);
        first.disconnect();
        // Its clean-up has run once the server has dropped it.
        QTRY_COMPARE_WITH_TIMEOUT(server()->baseConnectionCount(), 1, 10000);
        QVERIFY(running("user1"));
        second.disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(released("user1"), 10000);
        QVERIFY(running("user2"));
    }
};

QTEST_GUILESS_MAIN(TestUserStreams)
#include "tst_userStreams.moc"
