/*
 * Drives a running server through client sockets and checks the sign-in road: which first messages
 * get an answer, which only end the connection, and what may appear in the log. One harness is
 * started before the cases and shared by them, so the database, the log and the server's
 * connection list carry over; cases that judge log lines clear the log first. Each request is a
 * DTO whose FN names controller and action, and a case waits for the matching answer or for the
 * disconnect. The session case works below the sockets, calling a controller directly on the
 * harness's database.
 */
#include "ServerHarness.h"

#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/LiveStreamRequesters.h"
#include "vexoServerController/controller/baseControllers/SessionBaseController.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"

#include "vexoCore/serverNetwork/PeerLogBudget.h"
#include "vexoModel/dao/DAO.h"
#include "vexoModel/model/SessionBaseModel.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QtTest>

using VexoCore::DTO;

#ifndef CORVANE_AUTH_DRIVER
// The build may define another Qt SQL driver, and QPSQL runs the same cases against PostgreSQL.
// Without a definition they run on SQLite.
#define CORVANE_AUTH_DRIVER "QSQLITE"
#endif

namespace
{
// A session controller whose session bookkeeping the test can call.
class OpenSessionController : public ServerController::SessionBaseController
{
public:
    using SessionBaseController::getOpenedSession;
    using SessionBaseController::SessionBaseController;
};
} // namespace

// Qt Test runs the slots in the order they are declared here, and a connection closed by one case
// may still be in the server's list when the next one begins. A case that counts connections of a
// sign therefore has to wait for the earlier ones to end.
class TestAuth : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> harness;

private slots:
    // A skip or a failure here keeps Qt Test from running any of the cases, so they may use the
    // harness without checking it for null.
    void initTestCase()
    {
        const QString driver = CORVANE_AUTH_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run of the request road is skipped");
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        // A blocked user for the refusal cases.
        harness->db()->exec("UPDATE users SET blocked=true WHERE sign='user3'");
    }
    // Also runs after a skip in initTestCase, when the harness was never made; resetting an empty
    // unique_ptr does nothing.
    void cleanupTestCase() { harness.reset(); }

    // Checks the answer's envelope first, then that a signed-in connection outlives its
    // authentication timer. No fixed sleep is used for the second part: another connection that
    // never signs in serves as the clock.
    void correctSignInIsAnswered()
    {
        WireTestClient client;
        QVERIFY(client.connectTo(harness->port()));
        // The _receiver value is the client's own mark: it comes back in the answer, and the whole
        // request comes back under requestParams.
        const DTO request{{"FN", "auth_trAuth"},
                          {"sign", "admin"},
                          {"SID", ServerHarness::emptyPwdHash()},
                          {"_receiver", "1"}};
        client.send(request);
        DTO answer;
        QVERIFY(client.waitForFn("auth_saAuth", &answer));
        QCOMPARE(answer.value("RES").toBool(), true);
        QCOMPARE(answer.value("_receiver").toString(), QString("1"));
        QCOMPARE(answer.value("requestParams").toObject(), QJsonObject(request));

        // The sign-in stops the connection's timers. Measured from the timer
        // itself: a connection opened after this one that sends only bytes
        // that never parse is closed by its authentication timer; this one's
        // timer, started earlier, would have fired before.
        harness->log().clear();
        WireTestClient later;
        QVERIFY(later.connectTo(harness->port()));
        // The explicit length 7 counts four length bytes and the three letters. Without it
        // QByteArray would stop at the first zero byte and send nothing but the end marker.
        later.sendRaw(QByteArray("\x00\x00\x00\x03xyz", 7) + "#ENDMSG");
        // The limit is generous because the event itself is awaited; how long the timer takes is
        // judged in garbageOnlyIsClosedByTheAuthenticationTimer.
        QVERIFY(later.waitForDisconnected(60000));
        QVERIFY(harness->log().waitFor(". Time for auth is expired. sign: '' "));
        // Two requests answered one after the other: the connection's thread
        // has run its due timers since.
        for (const char* receiver : {"2", "3"})
        {
            client.send(DTO{{"FN", "userSession_trPing"}, {"_receiver", receiver}});
            QVERIFY(client.waitForMessage([receiver](const DTO& m)
                                          { return m.value("_receiver").toString() == receiver; }));
        }
        QVERIFY(client.isConnected());
        // The log was cleared before the later connection opened, so the one expiry line is that
        // connection's. A count of 2 would mean that this client's timer had fired as well.
        QCOMPARE(harness->log().count("Time for auth is expired"), 1);
    }

    // Each row spoils one thing and keeps the rest valid, so a refusal can be put down to that one
    // thing. An empty sign counts as a sign that was sent: it is answered, while a message without
    // the key is closed with no answer.
    void refusedSignInIsAnsweredAndClosed_data()
    {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("sid");
        QTest::newRow("wrong SID") << "admin"
                                   << "0123";
        QTest::newRow("unknown sign") << "nobody" << ServerHarness::emptyPwdHash();
        QTest::newRow("empty sign") << "" << ServerHarness::emptyPwdHash();
        QTest::newRow("blocked user") << "user3" << ServerHarness::emptyPwdHash();
    }
    void refusedSignInIsAnsweredAndClosed()
    {
        QFETCH(QString, sign);
        QFETCH(QString, sid);
        harness->log().clear();
        WireTestClient client;
        QVERIFY(client.connectTo(harness->port()));
        client.send(DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", sid}});
        DTO answer;
        QVERIFY(client.waitForFn("auth_saFailed", &answer));
        // The whole message is compared, so all four causes must give the same answer. An extra
        // field that told an unknown sign from a wrong SID would fail here.
        QCOMPARE(answer, (DTO{{"FN", "auth_saFailed"}, {"code", 10}}));
        // Started after the answer has arrived, so it measures just the gap between refusal and
        // close. The wait allows 10 seconds although 5 is the limit, so that a slow close is
        // reported with its time.
        QElapsedTimer t;
        t.start();
        QVERIFY(client.waitForDisconnected(10000));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(
            harness->log().waitFor("Failed to checkSignAndPass(). sign: '" + sign + "', connection key: '"));
        // The password hash never reaches the log.
        for (const QString& line : harness->log().lines())
            QVERIFY2(!line.contains(sid), qPrintable(line));
    }

    // The rows leave out a key altogether. The second one gives SID a text that is easy to find,
    // which the log check at the end of the case searches for.
    void firstMessageWithoutSignOrSidClosesAtOnce_data()
    {
        QTest::addColumn<DTO>("message");
        QTest::newRow("no SID") << DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}};
        QTest::newRow("no sign") << DTO{{"FN", "auth_trAuth"}, {"SID", "some-secret-hash"}};
    }
    void firstMessageWithoutSignOrSidClosesAtOnce()
    {
        QFETCH(DTO, message);
        harness->log().clear();
        WireTestClient client;
        QVERIFY(client.connectTo(harness->port()));
        client.send(message);
        QVERIFY(client.waitForDisconnected(10000));
        QVERIFY(client.messages().isEmpty());
        // This wait has to come before the check below it: the line that quotes the message must
        // be in the log before the absence of the hash in it means anything.
        QVERIFY(harness->log().waitFor("Incoming message doesn't contains 'sign' or 'SID'. message = '"));
        QVERIFY(!harness->log().contains("some-secret-hash"));
    }

    void garbageOnlyIsClosedByTheAuthenticationTimer()
    {
        harness->log().clear();
        WireTestClient client;
        QVERIFY(client.connectTo(harness->port()));
        QElapsedTimer t;
        t.start();
        // Frames that never parse (small declared lengths, not zlib data).
        client.sendRaw(QByteArray("\x00\x00\x00\x10garbage", 11) + "#ENDMSG");
        // The two zero bytes after the end marker leave a started frame in the connection's input,
        // so the timer must also close a connection that is still in the middle of a message.
        client.sendRaw(QByteArray("\x00\x00\x00\x03xyz", 7) + "#ENDMSG" + QByteArray("\x00\x00", 2));
        // The result is kept instead of being verified at once, because a failing QVERIFY returns
        // and the server's log lines would not be printed.
        const bool closed = client.waitForDisconnected(20000);
        if (!closed)
            for (const QString& line : harness->log().lines())
                qWarning().noquote() << line.left(300);
        QVERIFY(closed);
        const qint64 ms = t.elapsed();
        // The lower bound shows that the unreadable frames did not close the connection
        // themselves, the upper one that the timer did not run far beyond its time. A close after
        // 500 ms fails, one after 6000 ms passes.
        QVERIFY2(ms >= 3000 && ms <= 12000, qPrintable(QString::number(ms)));
        QVERIFY(harness->log().waitFor(". Time for auth is expired. sign: '' "));
    }

    // The sign-up message has neither sign nor SID at its top level, and it ends as other first
    // messages without them do: a disconnect and no answer.
    void signUpIsNotAnsweredAndClosed()
    {
        WireTestClient client;
        QVERIFY(client.connectTo(harness->port()));
        client.send(DTO{{"FN", "auth_trSignup"}, {"values", QJsonObject{{"peerType", 0}}}});
        QVERIFY(client.waitForDisconnected(10000));
        QVERIFY(client.messages().isEmpty());
    }

    void signedInRequestsAreDispatched()
    {
        WireTestClient client;
        QVERIFY(harness->signIn(client));
        client.send(DTO{{"FN", "deviceType_trGetList"}, {"_receiver", "4"}});
        DTO answer;
        QVERIFY(client.waitForFn("deviceType_saGetList", &answer));
        QVERIFY(answer.value("RES").toBool());
        QVERIFY(answer.value("entries").toArray().size() >= 2);

        // Unplaceable requests get no answer and the connection stays usable.
        harness->log().clear();
        // The names go wrong at different points: "deviceType" has no action part, "nothing" names
        // no controller, and "deviceType_trUnknown" names an action its controller does not have.
        for (const QString& fn :
             {QString("deviceType"), QString("a_b_c"), QString("nothing_trGetList"),
              QString("deviceType_trUnknown"), QString("auth_trGetList"), QString("userSession_trOpen"),
              QString("userSession_trClose"), QString("userGroup_trGetList"), QString("userSession_trRemove"),
              QString("userGroup_trPing")})
            client.send(DTO{{"FN", fn}});
        // Sent after all the others on the same connection. Once its answer is in, an answer to
        // one of them would have been received too, which makes the count of messages below
        // meaningful.
        client.send(DTO{{"FN", "userSession_trPing"}, {"_receiver", "7"}});
        QVERIFY(client.waitForFn("userSession_saPing", &answer));
        QCOMPARE(answer.value("_receiver").toString(), QString("7"));
        QVERIFY(answer.value("RES").toBool());
        QCOMPARE(client.messages().size(), 3); // auth, list, ping
        QVERIFY(harness->log().contains("error command format command: 'deviceType'"));
        QVERIFY(harness->log().contains("Can't create object for controller 'nothing'. Unknown controller."));
        QVERIFY(harness->log().contains("Can't find appropriate handler for command: deviceType_trUnknown"));
        QVERIFY(harness->log().contains("Can't find appropriate handler for command: auth_trGetList"));
        QVERIFY(harness->log().contains("Can't find appropriate handler for command: userGroup_trPing"));
        // These three get no answer either, but they must not be reported as commands without a
        // handler, unlike the unknown actions checked above.
        for (const QString& silent : {"userSession_trOpen", "userSession_trClose", "userGroup_trGetList"})
            QVERIFY2(!harness->log().contains("command: " + silent), qPrintable(silent));
        QVERIFY(client.isConnected());
    }

    // A user's refused requests, a thousand in one frame, each answered as
    // refused: the lines they cause stay within the user's log budget.
    void refusedRequestsLogWithinTheUsersBudget_data()
    {
        // The values are long on purpose: a thousand requests with a text of 4,000 or 5,000
        // characters make at least 4 million characters, so a log that quoted each of them in full
        // would grow very fast.
        QTest::addColumn<DTO>("request");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("sign"); // each row a user of its own: each has a budget
        QTest::newRow("refused camera source")
            << DTO{{"FN", "device_trCreate"},
                   {"values", QJsonObject{{"deviceName", "refused"},
                                          {"rstIdDeviceType", 2},
                                          {"source", "rtsp://camera/ " + QString(4000, 's')},
                                          {"enabled", false}}}}
            << QString("Source refused for device type code 2") << QString("user1");
        QTest::newRow("overlong text")
            << DTO{{"FN", "device_trCreate"},
                   {"values", QJsonObject{{"deviceName", QString(5000, 'n')},
                                          {"rstIdDeviceType", 2},
                                          {"source", "rtsp://camera/"},
                                          {"enabled", false}}}}
            << QString("A text of the request's values is longer than allowed") << QString("user2");
    }
    void refusedRequestsLogWithinTheUsersBudget()
    {
        QFETCH(DTO, request);
        QFETCH(QString, line);
        QFETCH(QString, sign);
        WireTestClient client;
        QVERIFY(harness->signIn(client, sign));
        harness->log().clear();
        QList<DTO> frame;
        for (int i = 0; i < 1000; ++i)
            frame.append(request);
        client.send(frame);
        // Answered in order: by the list's answer every create has been.
        QCOMPARE(client.ask("device_trGetList").value("RES"), QJsonValue(true));
        // Each matching message adds 1, since a true bool counts as 1. Sign-in and list answers
        // have another FN, and an answer without RES is not equal to false, so neither is counted.
        int refused = 0;
        for (const DTO& m : client.messages())
            refused += m.value("FN").toString() == "device_saCreate" && m.value("RES") == QJsonValue(false);
        QCOMPARE(refused, 1000);
        // Counted in UTF-8 bytes and not in characters, as the budget it is compared with is a
        // number of bytes.
        qint64 written = 0;
        for (const QString& l : harness->log().lines())
            if (l.contains(line))
                written += l.toUtf8().size();
        qInfo("1,000 refusals: %lld bytes of their lines", written);
        // Without this check the limit would also be met by a log that holds no such line at all,
        // for example after a change of its wording.
        QVERIFY(written > 0);
        QVERIFY2(written <= VexoCore::PeerLogBudget::DefaultBytesPerUser,
                 qPrintable(QString::number(written)));
    }

    // Both connections ask for the same thing at the same time and differ just in _receiver, so an
    // answer that went to the wrong one of the two can be recognised.
    void twoConnectionsOfOneSignEachGetTheirOwnAnswers()
    {
        WireTestClient first, second;
        QVERIFY(harness->signIn(first));
        QVERIFY(harness->signIn(second));
        for (int i = 0; i < 3; ++i)
        {
            first.send(DTO{{"FN", "userSession_trPing"}, {"_receiver", "first"}});
            second.send(DTO{{"FN", "userSession_trPing"}, {"_receiver", "second"}});
        }
        for (WireTestClient* c : {&first, &second})
            for (int i = 0; i < 3; ++i)
                QVERIFY(c->waitForFn("userSession_saPing"));
        auto receivers = [](WireTestClient& c)
        {
            QSet<QString> r;
            for (const DTO& m : c.messages())
                if (m.value("FN").toString() == "userSession_saPing")
                    r.insert(m.value("_receiver").toString());
            return r;
        };
        // A set folds the three equal marks into one, so three right answers give {"first"}. One
        // stray answer of the other connection would add "second" and fail the comparison.
        QCOMPARE(receivers(first), QSet<QString>{"first"});
        QCOMPARE(receivers(second), QSet<QString>{"second"});

        // The replaced connection ends without touching the newer one.
        first.disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(harness->server()->vexoConnections("admin").size(), 1, 15000);
        second.send(DTO{{"FN", "userSession_trPing"}, {"_receiver", "again"}});
        QVERIFY(
            second.waitForMessage([](const DTO& m) { return m.value("_receiver").toString() == "again"; }));
        QVERIFY(harness->server()->containsVexoConnection("admin"));
    }

    // The first row started 60 seconds ago and was last synchronised 30 seconds ago: it ends at
    // the time of closing, not at the last sync. In the second the sync, 120 seconds ago, lies
    // before the start, so the session ends where it started, with duration 0.
    void closingAnOpenSession_data()
    {
        QTest::addColumn<int>("typeClose");
        QTest::addColumn<qint64>("startOffset"); // dt_start relative to now, ms
        QTest::addColumn<qint64>("syncOffset");  // dt_last_sync relative to now, ms
        QTest::addColumn<bool>("endIsNow");
        QTest::newRow("client close, no timeout") << 1 << qint64(-60000) << qint64(-30000) << true;
        QTest::newRow("sync before start") << 2 << qint64(-60000) << qint64(-120000) << false;
    }
    void closingAnOpenSession()
    {
        QFETCH(int, typeClose);
        QFETCH(qint64, startOffset);
        QFETCH(qint64, syncOffset);
        QFETCH(bool, endIsNow);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The row is written through the DAO instead of opened by a request, since the case needs
        // start and sync times in the past.
        VexoModel::SpModel session(new VexoModel::SessionBaseModel());
        session->populateDefault();
        session->setValue("rstIdOwner", 3);
        session->setValue("sign", "user1");
        session->setValue("dt_start", now + startOffset);
        session->setValue("dt_last_sync", now + syncOffset);
        // Differs from both values in the rows above, so the type_close read back later must have
        // been written by the close.
        session->setValue("type_close", 0);
        VexoModel::DAO(session, harness->db()).insert();
        const QVariant id = session->idValue();

        OpenSessionController controller(harness->db());
        controller.setRequestParamsValue("type_close", typeClose);
        // Asked while owner 3 has an open session, so it also shows that one owner is not given
        // another's session.
        QVERIFY(!controller.getOpenedSession(2)); // admin has no open session
        controller.closeOpenedSession(3);
        QVERIFY(!controller.getOpenedSession(3));

        QSqlQuery q = harness->db()->execSelect(
            "SELECT dt_end, duration, type_close FROM userSession WHERE id=:id", {{":id", id}});
        QVERIFY(q.next());
        QCOMPARE(q.value(2).toInt(), typeClose);
        if (endIsNow)
        {
            // The clock moves on between taking now and closing, so just lower bounds hold here:
            // for the first row a duration of at least 60000 ms. The other branch derives both
            // values from dt_start and can compare exactly.
            QVERIFY(q.value(0).toLongLong() >= now);
            QVERIFY(q.value(1).toLongLong() >= -startOffset);
        }
        else
        {
            QCOMPARE(q.value(0).toLongLong(), now + startOffset);
            QCOMPARE(q.value(1).toLongLong(), qint64(0));
        }
    }

    // A stream key belongs to the connection that asked for it, not to the sign. The older
    // connection's end must leave the key in place, and the newer one's end must clear it.
    void replacedConnectionKeepsTheNewerOnesStreams()
    {
        // Connections of earlier cases end first.
        QTRY_VERIFY_WITH_TIMEOUT(!harness->server()->containsVexoConnection("admin"), 10000);
        harness->db()->exec(
            "UPDATE device SET rtpSenderConsumerKey='stream-key-1' WHERE id=(SELECT MIN(id) FROM "
            "device WHERE id>1)");
        WireTestClient older, newer;
        QVERIFY(harness->signIn(older));
        QVERIFY(harness->signIn(newer));
        // The newer connection asked for the stream, as a live-stream request notes it.
        ServerController::LiveStreamRequesters::record(
            ServerController::LiveStreamRequesters::connection(
                harness->server()->baseVexoConnection("admin")->connectionKey()),
            "stream-key-1");
        older.disconnect();
        // The older connection leaves the server's list after it released
        // what it asked for.
        QTRY_COMPARE_WITH_TIMEOUT(harness->server()->vexoConnections("admin").size(), 1, 15000);
        auto keys = [this]
        {
            QSqlQuery q =
                harness->db()->exec("SELECT COUNT(*) FROM device WHERE rtpSenderConsumerKey='stream-key-1'");
            // A query without a row gives -1, so it cannot be taken for the count 0 that the end
            // of the case waits for.
            return q.next() ? q.value(0).toInt() : -1;
        };
        // The setup marked one device with an id above 1, if there is one. The expected count is
        // therefore 1, or 0 when the table has no such device.
        QCOMPARE(keys(), harness->db()->exec("SELECT 1 FROM device WHERE id>1").next() ? 1 : 0);
        newer.disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(keys(), 0, 10000);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include after it has
// to stay, because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
