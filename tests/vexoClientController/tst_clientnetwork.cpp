/*
 * Drives the client network over a live loopback connection and checks both directions: the bytes
 * that leave for a request and the signals that come out for bytes received. Each test builds its
 * own NetworkRig, so server, thread and connection start fresh, while the settings and the
 * captured log are shared by the whole run. Tests that count log lines therefore note the line
 * count first, and those that store a relay key remove it at the end. Waiting is done on
 * conditions or on a marker message, because the work happens in another thread.
 */
#include "LogCapture.h"
#include "NetworkRig.h"
#include "vexoClientController/controller/AuthControllerBase.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/WireFrame.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

using ClientController::AuthControllerBase;
using ClientController::ControllerBase;

namespace
{
// Serves as the stored password and as the SID of a login, so one value can be looked for in the
// frames and in the log.
const QString AdminHash = VexoCore::Utils::getPwdHash("admin-secret");

QByteArray compact(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The fake keeps frames compressed, so each is unpacked and parsed here. One that holds no JSON
// array gives an empty entry instead of being skipped, which keeps the indexes equal to those of
// frames().
QJsonArray framesAsArrays(const FakeRelayServer& server)
{
    QJsonArray result;
    for (const QByteArray& frame : server.frames())
        result.append(QJsonDocument::fromJson(qUncompress(frame)).array());
    return result;
}

// A controller of another name, to show the buffer is shared.
class DeviceConsole : public ClientController::ControllerConsoleBase
{
public:
    // The name becomes the first part of "FN": the action "trGetList" leaves as
    // "device_trGetList".
    DeviceConsole() { m_controllerName = "device"; }
};

// Instead of a quiet period: what was queued to the network thread so far
// has run (two calls queued there one after the other have run, its event
// loop having looked at its socket between them), and what it passed on to
// this thread has been handled.
bool networkCaughtUp(NetworkRig& rig)
{
    for (int round = 0; round < 2; ++round)
    {
        // The flag is shared, not a local captured by reference: after a timeout this function
        // returns while the queued call may still run and write to it.
        const auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            rig.network.data(), [done] { *done = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([done] { return done->load(); }, 30000))
            return false;
    }
    QCoreApplication::processEvents();
    return true;
}

// Sends a marker message on the network thread's road and waits until the
// fake has it: whatever was sent before it has arrived by then. The frames
// that arrived before the marker's; -1 when it did not come.
int framesBeforeMarker(NetworkRig& rig)
{
    // Static, so no two calls in the run share a tag and an earlier marker still held by the fake
    // cannot be taken for this one.
    static int next = 0;
    const QString tag = QString("marker-%1").arg(++next);
    // The last argument asks for no relay wrapping. A wrapped marker would carry its "_receiver"
    // one level deeper, where the search below does not look.
    emit rig.network->sendMessageSignal(
        VexoCore::DTO::makeShared(VexoCore::DTO{{"FN", "userSession_trPing"}, {"_receiver", tag}}), false,
        false);
    const bool arrived = QTest::qWaitFor(
        [&]
        {
            for (const QJsonObject& m : rig.server.messages())
                if (m.value("_receiver").toString() == tag)
                    return true;
            return false;
        },
        30000);
    // The marker's own frame is taken off: with two frames before it the fake holds three and the
    // result is 2. The count covers all the fake still holds, not just what came since this call,
    // so clearReceived() is what resets it.
    return arrived ? rig.server.frames().size() - 1 : -1;
}
} // namespace

class TestClientNetwork : public QObject
{
    Q_OBJECT
private:
    // Holds the settings file, so a run neither reads nor changes the settings of the user who
    // starts it.
    QTemporaryDir m_dir;
    std::unique_ptr<LogCapture> m_log;

    VexoCore::SettingsSimple* settings() { return SpSingleton<VexoCore::SettingsSimple>::instance(); }

private slots:
    void initTestCase()
    {
        // Signals carrying an SpDto cross from the network thread to the test's thread. A queued
        // connection can copy such an argument only when its type is registered.
        qRegisterMetaType<SpDto>("SpDto");
        QVERIFY(m_dir.isValid());
        // This first call gives the singleton its file. settings() passes no arguments and relies
        // on it, so it must come before any use of settings().
        SpSingleton<VexoCore::SettingsSimple>::instance(m_dir.filePath("client.conf"), QSettings::IniFormat);
        settings()->setValue("server/user", "admin");
        settings()->setValue("server/pwd", AdminHash);
        m_log = std::make_unique<LogCapture>();
    }
    void cleanupTestCase()
    {
        // The settings go while their directory still exists; m_dir deletes it later, when the
        // test object is destroyed.
        SpSingleton<VexoCore::SettingsSimple>::resetForTests();
        m_log.reset();
    }

    void connectFiresTrAuthAndTheLoginIsOneFrame()
    {
        NetworkRig rig;
        QVERIFY(rig.start());
        AuthControllerBase auth;
        QSignalSpy fired(rig.network.data(), &ClientBase::ClientNetworkSimple::fireTrAuth);
        // With &auth as the context the lambda runs in the thread of auth, not in the network
        // thread that emits. It needs that thread's event loop, which the waits in connectNow()
        // and below keep turning.
        connect(rig.network.data(), &ClientBase::ClientNetworkSimple::fireTrAuth, &auth,
                [&auth] {
                    auth.trAuth(QJsonObject{{"sign", "admin"}, {"SID", AdminHash}});
                });
        QVERIFY(rig.connectNow());
        QCOMPARE(fired.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.frames().size(), 1, 10000);

        // A client without a device token for this server and sign asks for one.
        const QJsonObject expected{{"FN", "auth_trAuth"},
                                   {"_receiver", auth.objectNumber()},
                                   {"sign", "admin"},
                                   {"SID", AdminHash},
                                   {"deviceToken", ""}};
        // QJsonObject keeps its keys sorted, so the order they are written in above does not
        // affect the text. The comparison covers every byte received: one array with one object,
        // compressed at level 9, then the terminator. A second frame or a stray byte would fail
        // it.
        const QByteArray text = compact(QJsonArray{expected});
        QCOMPARE(rig.server.rawReceived(), qCompress(text, 9) + "#ENDMSG");
        QCOMPARE(ClientBase::ClientNetworkSimple::amountTransmittedMessages() > 0, true);
    }

    void answersArriveInOrderWhateverTheChunks()
    {
        NetworkRig rig;
        QVERIFY(rig.start());
        AuthControllerBase auth;
        QSignalSpy saAuth(&auth, &AuthControllerBase::saAuth);
        QSignalSpy saFailed(&auth, &AuthControllerBase::saFailed);
        QSignalSpy saSignup(&auth, &AuthControllerBase::saSignup);
        QSignalSpy keyEmpty(&auth, &AuthControllerBase::srKeyIsEmpty);
        QVERIFY(rig.connectNow());
        QTRY_COMPARE(rig.server.clientCount(), 1);

        // Two frames in one write, the second holding two messages.
        const QByteArray two =
            FakeRelayServer::frame(QJsonObject{{"FN", "auth_saAuth"}, {"RES", true}, {"n", 1}}) +
            FakeRelayServer::frame(QJsonArray{QJsonObject{{"FN", "auth_saFailed"}, {"code", 10}, {"n", 2}},
                                              QJsonObject{{"FN", "auth_srKeyIsEmpty"}, {"n", 3}}});
        rig.server.writeRaw(two);
        // The wait is for the last of the three messages. They are handled in order, so the two
        // earlier ones can then be compared without a wait.
        QTRY_COMPARE_WITH_TIMEOUT(keyEmpty.count(), 1, 10000);
        QCOMPARE(saAuth.count(), 1);
        QCOMPARE(saFailed.count(), 1);
        QCOMPARE(saAuth.at(0).at(0).toJsonObject().value("n").toInt(), 1);
        QCOMPARE(saFailed.at(0).at(0).toJsonObject().value("code").toInt(), 10);

        // One frame in three writes: nothing until the terminator is whole.
        const QByteArray one = FakeRelayServer::frame(
            QJsonObject{{"FN", "auth_saSignup"}, {"entry", QJsonObject{{"sign", "peer1"}}}});
        // The three cuts cover the frame exactly: 5, size - 8 and 3 bytes. A frame of 60 bytes
        // goes out as bytes 0 to 4, 5 to 56 and 57 to 59. The last cut falls inside the seven-byte
        // terminator, so "#END" arrives with the second write and "MSG" with the third.
        rig.server.writeRaw(one.left(5));
        // Without this wait the pieces could reach the client together, and the test would no
        // longer show that a partial frame is kept until the rest comes.
        QVERIFY(networkCaughtUp(rig));
        rig.server.writeRaw(one.mid(5, one.size() - 8));
        QVERIFY(networkCaughtUp(rig));
        QCOMPARE(saSignup.count(), 0);
        rig.server.writeRaw(one.right(3));
        QTRY_COMPARE_WITH_TIMEOUT(saSignup.count(), 1, 10000);
        QCOMPARE(saSignup.at(0).at(0).toJsonObject().value("entry").toObject().value("sign").toString(),
                 QString("peer1"));
        // The earlier answer must not be delivered again when the buffer is read for the later
        // frame.
        QCOMPARE(saAuth.count(), 1);
    }

    void readerSurvivesBadFrames()
    {
        NetworkRig rig;
        QVERIFY(rig.start());
        QSignalSpy received(rig.network.data(), &ClientBase::ClientNetworkSimple::messageReceived);
        QVERIFY(rig.connectNow());
        QTRY_COMPARE(rig.server.clientCount(), 1);
        const int before = m_log->lines().size(); // only this test's lines are checked

        rig.server.writeRaw("#ENDMSG"); // an empty frame is skipped
        // The number is logged and passed over, while the object beside it is still delivered. It
        // is the first of the two messages expected below.
        rig.server.writeRaw(FakeRelayServer::frame(QJsonArray{1, QJsonObject{{"FN", "auth_saAuth"}}}));
        // A bare object is valid JSON but not the array a frame has to hold, so nothing from it is
        // delivered.
        rig.server.writeRaw(qCompress(QByteArray("{\"FN\":\"auth_saAuth\"}"), 9) + "#ENDMSG");
        rig.server.writeRaw(QByteArray("garbage") + "#ENDMSG");
        // A repeated member name fails like any text that does not parse.
        rig.server.writeRaw(qCompress(QByteArray("[{\"FN\":\"auth_saAuth\",\"x\":[1],\"x\":[1]}]"), 9) +
                            "#ENDMSG");
        // A good frame after the bad ones shows that the reader goes on. Being the last, it also
        // marks that all frames before it have been handled.
        rig.server.writeRaw(FakeRelayServer::frame(QJsonObject{{"FN", "device_saGetList"}}));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 10000);
        QCOMPARE(received.at(0).at(0).value<SpDto>()->value("FN").toString(), QString("auth_saAuth"));
        QCOMPARE(received.at(1).at(0).value<SpDto>()->value("FN").toString(), QString("device_saGetList"));
        const QString lines = m_log->lines().mid(before).join("\n");
        QCOMPARE(lines.count("At least 1 item in json array is't object"), 1);
        QCOMPARE(lines.count("Incoming message is't array"), 1);
        // One for the garbage and one for the repeated member name. The empty frame adds no line
        // to any of the three counts.
        QCOMPARE(lines.count("Failed to parse incoming message to json"), 2);
        QVERIFY(rig.network->isConnected());
    }

    void relayWrapLeavesTheCallersMessageAlone_data()
    {
        // An invalid QVariant means that no key is stored at all, which differs from storing an
        // empty one.
        QTest::addColumn<QVariant>("relayKey");
        QTest::addColumn<bool>("signWithMessage");
        QTest::newRow("key set, stored remote sign") << QVariant("k3y-of-relay") << false;
        QTest::newRow("no key, sign with the message") << QVariant() << true;
    }
    void relayWrapLeavesTheCallersMessageAlone()
    {
        QFETCH(QVariant, relayKey);
        QFETCH(bool, signWithMessage);
        // Each row sets or removes the key itself, because the settings outlive a single test.
        if (relayKey.isValid())
            settings()->setValue("p2pServer/key", relayKey);
        else
            settings()->remove("p2pServer/key");
        NetworkRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connectNow());
        rig.network->setRemoteSign("stored-remote");

        const VexoCore::DTO original{{"FN", "device_trGetList"}, {"_receiver", "9"}};
        // The shared object is made from a copy, which leaves original as the reference for the
        // comparison at the end.
        const SpDto dto = VexoCore::DTO::makeShared(original);
        // A remote sign given with the message takes the place of the one set by setRemoteSign();
        // without it the stored one is used.
        if (signWithMessage)
            emit rig.network->sendMessageSignal(dto, false, true, QVariant("remote-of-message"));
        else
            emit rig.network->sendMessageSignal(dto, false, true);
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.messages().size(), 1, 10000);

        const QJsonObject envelope = rig.server.messages().first();
        QCOMPARE(envelope.value("FN").toString(), QString("tcpRelay_trRequest"));
        QCOMPARE(envelope.value("remoteSign").toString(),
                 QString(signWithMessage ? "remote-of-message" : "stored-remote"));
        const QString key = envelope.value("key").toString();
        QCOMPARE(key.size(), 128);
        // The relay key never travels as stored, only as its hash of 128 hex digits, which is 64
        // bytes. The text is hashed even when no key is stored, so both rows expect the full
        // length.
        QCOMPARE(key, VexoCore::Utils::getPwdHash(relayKey.toString()));
        QVERIFY(QRegularExpression("^[0-9a-f]{128}$").match(key).hasMatch());
        const QJsonObject wrapped = envelope.value("wrappedMessage").toObject();
        QCOMPARE(wrapped.value("FN").toString(), QString("device_trGetList"));
        // The sign and password come from the settings made in initTestCase(); the caller's
        // message holds neither.
        QCOMPARE(wrapped.value("sign").toString(), QString("admin"));
        QCOMPARE(wrapped.value("pwd").toString(), AdminHash);
        // The sender's shared object is untouched.
        QCOMPARE(*dto, original);
        QVERIFY(!dto->contains("sign") && !dto->contains("pwd"));
        settings()->remove("p2pServer/key");
    }

    void controllerRequestsFollowTheWrapFlag()
    {
        NetworkRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connectNow());
        DeviceConsole device;
        device.sendAction("trGetList", QJsonObject{{"where", QJsonArray()}});
        // Switched on between the two requests: the first must still arrive plain and the second
        // inside an envelope.
        rig.network->setIsWrapMessageForP2P(true);
        device.sendAction("trInfo", QJsonObject{{"id", 2}, {"_receiver", "override"}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.messages().size(), 2, 10000);
        const QJsonObject plain = rig.server.messages().at(0);
        QCOMPARE(plain.value("FN").toString(), QString("device_trGetList"));
        QCOMPARE(plain.value("_receiver").toString(), device.objectNumber());
        const QJsonObject wrapped = rig.server.messages().at(1);
        QCOMPARE(wrapped.value("FN").toString(), QString("tcpRelay_trRequest"));
        // A "_receiver" given by the caller wins over the controller's own object number, which
        // the plain request above carries.
        QCOMPARE(wrapped.value("wrappedMessage").toObject().value("_receiver").toString(),
                 QString("override"));
    }

    void requestsWhileDisconnectedAreDroppedAndLossReconnects()
    {
        NetworkRig rig;
        QVERIFY(rig.start());
        AuthControllerBase auth;
        auth.trAuth(QJsonObject{{"sign", "early"}}); // not connected yet: dropped
        // The early request has to be handled while there is still no connection. Left in the
        // queue, it could be sent after connectNow() and arrive ahead of the late one.
        QVERIFY(networkCaughtUp(rig));
        QSignalSpy fired(rig.network.data(), &ClientBase::ClientNetworkSimple::fireTrAuth);
        QVERIFY(rig.connectNow());
        QTRY_COMPARE(rig.server.clientCount(), 1);
        auth.trAuth(QJsonObject{{"sign", "late"}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.messages().size(), 1, 10000);
        QCOMPARE(rig.server.messages().first().value("sign").toString(), QString("late"));

        rig.network->setIsP2P(true);
        rig.network->setIsWrapMessageForP2P(true);
        QElapsedTimer clock;
        clock.start();
        rig.server.dropClients();
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.acceptedCount(), 2, 10000);
        const qint64 elapsed = clock.elapsed();
        // The rig sets a reconnect interval of 5000 ms, so the upper bound shows that a lost
        // connection is retried sooner than that, and the lower bound that it is not retried at
        // once. A gap of 500 ms passes; one of 5000 ms fails.
        QVERIFY2(elapsed >= 400 && elapsed < 3000, qPrintable(QString::number(elapsed)));
        // Each new connection asks for its own login: one for connectNow() and one for the
        // reconnect.
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 2, 10000);
        // A relay loss turns the wrapping off until the next relay login.
        QVERIFY(!rig.network->isWrapMessageForP2P());
    }

    // A refused attempt is reported with its socket error (the login tells
    // the user why); the network then tries again by itself.
    void refusedConnectionIsReported()
    {
        NetworkRig rig;
        QVERIFY(rig.start());
        // The port is read while the server still listens and then used after it closed, so the
        // attempt goes to a port where nobody answers. connectNow() would not do here, since it
        // waits for a connection that is accepted.
        const quint16 port = rig.server.port();
        rig.server.close();
        QSignalSpy errors(rig.network.data(), &ClientBase::ClientNetworkSimple::connectionError);
        rig.network->setParam("port", port);
        emit rig.network->makeConnectionSignal();
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() > 0, 10000);
        QCOMPARE(errors.first().at(0).toInt(), int(QAbstractSocket::ConnectionRefusedError));
        emit rig.network->closeConnectionSignal();
    }

    void commandBufferSendsOneFrame()
    {
        NetworkRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connectNow());
        AuthControllerBase auth;
        DeviceConsole device;
        ControllerBase::onBufferCmd();
        auth.trAuth(QJsonObject{{"sign", "a"}});
        device.sendAction("trGetList", QJsonObject{{"x", 1}});
        // The marker is sent on the network itself and so passes by the controllers' buffer. That
        // it arrives with no frame before it proves both requests are held back.
        QCOMPARE(framesBeforeMarker(rig), 0);
        // Removes the marker's frame, so that the frame numbers below start at 0.
        rig.server.clearReceived();
        // With false the buffer keeps its contents, which is why the next call can send the same
        // two messages again.
        ControllerBase::sendBufferCmd(false);
        ControllerBase::sendBufferCmd(true);
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.frames().size(), 2, 10000);
        const QJsonArray frames = framesAsArrays(rig.server);
        QCOMPARE(frames.at(0), frames.at(1));
        const QJsonArray first = frames.at(0).toArray();
        QCOMPARE(first.size(), 2);
        QCOMPARE(first.at(0).toObject().value("FN").toString(), QString("auth_trAuth"));
        QCOMPARE(first.at(0).toObject().value("_receiver").toString(), auth.objectNumber());
        QCOMPARE(first.at(1).toObject().value("FN").toString(), QString("device_trGetList"));
        QCOMPARE(first.at(1).toObject().value("_receiver").toString(), device.objectNumber());
        // The list form: ", " between the objects.
        const QByteArray text = qUncompress(rig.server.frames().at(0));
        // Compared as text, because parsing would hide the space after the comma.
        QCOMPARE(text, "[" + QJsonDocument(first.at(0).toObject()).toJson(QJsonDocument::Compact) + ", " +
                           QJsonDocument(first.at(1).toObject()).toJson(QJsonDocument::Compact) + "]");

        ControllerBase::offBufferCmd();
        device.sendAction("trInfo", {});
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.frames().size(), 3, 10000);
        emit rig.network->sendListMessages({}, false); // an empty list writes nothing
        ControllerBase::onBufferCmd();
        ControllerBase::offBufferCmd();
        // Two list frames and the single "trInfo" make three. The empty list and the buffer
        // switched on and off with nothing in it must add none.
        QCOMPARE(framesBeforeMarker(rig), 3);
    }

    // SEND and RECEIVE lines show a message holding "%4".."%8" or "%10%" as it
    // is with the sizes in their places; a long message is cut after the fixed
    // length with the size of its whole text named.
    void logLinesShowMessagesAsTheyAreAndStayBounded()
    {
        NetworkRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connectNow());
        const int before = m_log->lines().size();

        // The markers in the message start at %4 for a reason: arg() fills the lowest number
        // first, so the three calls that build the pattern below use up %1 to %3 and leave those
        // of the message alone.
        const QJsonObject percent{{"FN", "device_trGetList"}, {"where", "name like '%10%' or %4%5%6%7%8"}};
        const QByteArray outText = "[" + QJsonDocument(percent).toJson(QJsonDocument::Compact) + "]";
        emit rig.network->sendMessageSignal(std::make_shared<VexoCore::DTO>(percent));
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.messages().size(), 1, 10000);
        // The seven extra bytes are the terminator "#ENDMSG", which counts towards the size sent.
        const int frameSize = qCompress(outText, 9).size() + 7;
        const QString send =
            QString("info SEND '\\d+' mes\\. '%1'\\. SZ:'%2'\\.\\.\nSize compressed:%2 decompressed:%3$")
                .arg(QRegularExpression::escape(QString::fromUtf8(outText)))
                .arg(frameSize)
                .arg(outText.size());
        QTRY_VERIFY_WITH_TIMEOUT(!m_log->lines().mid(before).filter(QRegularExpression("^" + send)).isEmpty(),
                                 10000);

        const QJsonObject answer{{"FN", "device_saGetList"},
                                 {"where", QString::fromUtf8("é %4 %5 %8 '%10%'")}};
        const QByteArray inText = compact(QJsonArray{answer});
        rig.server.send(answer);
        const QString receive =
            QString("info RECEIVE '\\d+' PORT='%1' message: '%2'\\. SZ: '%3'\\. \nSize compressed:$")
                .arg(rig.server.port())
                .arg(QRegularExpression::escape(QString::fromUtf8(inText)))
                .arg(QString::fromUtf8(inText).size());
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_log->lines().mid(before).filter(QRegularExpression("^" + receive)).isEmpty(), 10000);

        QJsonArray entries;
        for (int i = 0; i < 1000; ++i)
            entries.append(
                QJsonObject{{"id", i}, {"login", "admin"}, {"password", QString("row-pw-%1").arg(i)}});
        const QJsonObject list{{"FN", "devicePassword_saGetList"}, {"entries", entries}};
        const QByteArray listText = compact(QJsonArray{list});
        rig.server.send(list);
        emit rig.network->sendMessageSignal(std::make_shared<VexoCore::DTO>(list));
        // The note names the size of the whole text, not of the part shown. The same list goes out
        // once and comes in once, so exactly two lines carry it.
        const QString note = QString("... [cut, %1 bytes in all]'").arg(listText.size());
        QTRY_COMPARE_WITH_TIMEOUT(m_log->lines().mid(before).filter(note).size(), 2, 10000);
        for (const QString& line : m_log->lines().mid(before).filter(note))
        {
            QVERIFY(line.startsWith("info SEND '") || line.startsWith("info RECEIVE '"));
            // The 200 characters on top of the limit leave room for the words and numbers around
            // the message.
            QVERIFY2(line.size() < VexoCore::WireFrame::LogTextLimit + 200, qPrintable(line.left(200)));
            QVERIFY(line.contains("'[{\"FN\":\"devicePassword_saGetList\",\"entries\":[{\"id\":0,"));
            // The first row's password stands close to the start of the text, yet it must be
            // missing as well: cutting the line is not enough, the value itself has to be left
            // out.
            QVERIFY(!line.contains("row-pw-"));
        }
    }

    void noSecretValueReachesTheLog()
    {
        settings()->setValue("p2pServer/key", "relay-key-value");
        NetworkRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connectNow());
        AuthControllerBase auth;
        QSignalSpy saAuth(&auth, &AuthControllerBase::saAuth);
        auth.trAuth(QJsonObject{{"sign", "admin"}, {"SID", AdminHash}});
        // The login is sent a second time inside an envelope, so that the hash is also looked for
        // in nested messages and next to the hashed relay key.
        rig.network->setIsWrapMessageForP2P(true);
        auth.trAuth(QJsonObject{{"sign", "admin"}, {"SID", AdminHash}});
        rig.server.send(QJsonObject{{"FN", "auth_saAuth"},
                                    {"entry", QJsonObject{{"sign", "peer"}, {"pwd", "returned-pwd-value"}}}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.messages().size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(saAuth.count(), 1, 10000);
        // Reads the log of the whole run so far, not just of this test. The two checks for SEND
        // and RECEIVE come first because an empty log would pass all the others.
        const QString lines = m_log->lines().join("\n");
        QVERIFY(lines.contains("SEND '"));
        QVERIFY(lines.contains("RECEIVE '"));
        QVERIFY(!lines.contains(AdminHash));
        QVERIFY(!lines.contains("returned-pwd-value"));
        QVERIFY(!lines.contains(VexoCore::Utils::getPwdHash("relay-key-value")));
        settings()->remove("p2pServer/key");
    }

    void oversizedInputDropsTheConnection()
    {
        NetworkRig rig;
        rig.network->setReceiveBufferCap(1024 * 1024);
        QVERIFY(rig.start());
        QVERIFY(rig.connectNow());
        QTRY_COMPARE(rig.server.clientCount(), 1);
        QSignalSpy received(rig.network.data(), &ClientBase::ClientNetworkSimple::messageReceived);
        // One and a half times the cap and without a terminator, so no frame can ever be completed
        // from it and the buffer would only grow.
        rig.server.writeRaw(QByteArray(1536 * 1024, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.acceptedCount(), 2, 15000);
        // Sent on the second connection. It is delivered only if the bytes left from the first one
        // are gone, since they would otherwise stand in front of this frame and spoil it.
        rig.server.send(QJsonObject{{"FN", "auth_saAuth"}});
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
    }

    // A compressed frame is small on the wire whatever it claims: the text
    // it declares is held to the receive cap (a text of exactly the cap
    // passes, one byte more is dropped) and the connection stays.
    void compressedFrameDeclaringMoreThanTheCapIsDropped()
    {
        constexpr int Cap = 1024 * 1024;
        NetworkRig rig;
        // Set before start(), so the cap is in place before the thread runs.
        rig.network->setReceiveBufferCap(Cap);
        QVERIFY(rig.start());
        QVERIFY(rig.connectNow());
        QTRY_COMPARE(rig.server.clientCount(), 1);
        QSignalSpy received(rig.network.data(), &ClientBase::ClientNetworkSimple::messageReceived);
        // Pads the JSON to exactly the given size. For "at cap" the head takes 44 bytes and the
        // tail 3, so 1048576 - 47 = 1048529 bytes of "x" go between them. The size must not be
        // less than head and tail together.
        const auto textOf = [](const QString& name, int size)
        {
            const QByteArray head = "[{\"FN\":\"auth_saAuth\",\"name\":\"" + name.toUtf8() + "\",\"pad\":\"";
            const QByteArray tail = "\"}]";
            return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
        };
        const QByteArray atCap = qCompress(textOf("at cap", Cap), 9);
        const QByteArray aboveCap = qCompress(textOf("above cap", Cap + 1), 9);
        // Below 10485 bytes on the wire, the frame is far from filling the receive buffer, so only
        // the length it declares can be the reason for dropping it.
        QVERIFY(aboveCap.size() < Cap / 100);
        // qCompress() puts the length of the plain text in front of its output, so the claim can
        // be read without unpacking anything.
        QCOMPARE(VexoCore::WireFrame::declaredLength(aboveCap), qint64(Cap + 1));

        rig.server.writeRaw(aboveCap + "#ENDMSG");
        rig.server.writeRaw(atCap + "#ENDMSG");
        rig.server.writeRaw(aboveCap + "#ENDMSG");
        rig.server.send(QJsonObject{{"FN", "auth_saAuth"}, {"name", "last"}});
        // Frames are handled in order: once the last is in, so is the rest.
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty() && received.last().at(0).value<SpDto>()->value("name") ==
                                                            QJsonValue("last"),
                                 10000);
        // Four frames went out, and the two above the cap are missing. One stands before and one
        // after the frame at the cap, so a drop must not disturb what follows.
        QCOMPARE(received.count(), 2);
        QCOMPARE(received.at(0).at(0).value<SpDto>()->value("name").toString(), QString("at cap"));
        QCOMPARE(received.at(1).at(0).value<SpDto>()->value("name").toString(), QString("last"));
        QVERIFY(rig.network->isConnected());
        // Still the first connection: a dropped frame must not lead to a reconnect.
        QCOMPARE(rig.server.acceptedCount(), 1);
    }

    void defaultActionAfterConnected_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("auths");
        QTest::addColumn<int>("signups");
        QTest::newRow("sign-up") << "fireTrSignUp" << 0 << 1;
        // One letter longer than the name of a real signal, so a match on the beginning alone
        // would wrongly ask for a login.
        QTest::newRow("other text") << "fireTrAuthX" << 0 << 0;
    }
    void defaultActionAfterConnected()
    {
        QFETCH(QString, action);
        QFETCH(int, auths);
        QFETCH(int, signups);
        NetworkRig rig;
        QVERIFY(rig.start());
        // Has to be set before connectNow(), as the action is chosen when the connection is made.
        rig.network->setDefaultActionAfterConnected(action);
        QSignalSpy auth(rig.network.data(), &ClientBase::ClientNetworkSimple::fireTrAuth);
        QSignalSpy signup(rig.network.data(), &ClientBase::ClientNetworkSimple::fireTrSignUp);
        QVERIFY(rig.connectNow()); // connectionState(true) either way
        QCOMPARE(auth.count(), auths);
        QCOMPARE(signup.count(), signups);
    }
};

// The tests need an event loop but no display, so this main() creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestClientNetwork)
#include "tst_clientnetwork.moc"
