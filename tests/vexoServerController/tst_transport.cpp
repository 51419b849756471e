/*
 * Drives the TCP transport over loopback, from raw bytes on a client socket to the messages a
 * recording server handled, and back from a send by sign to the frames the client received. Most
 * tests start a server of their own, so nothing but the counter of cross-thread warnings outlives
 * a test. A client gets its sign by sending a "register" message, and sends by sign reach it only
 * after that, so tests wait for the sign first. Results arrive asynchronously and are polled with
 * a time limit. Two further tests check the connection bounds and the table of signs without a
 * network.
 */
#include "LogCapture.h"
#include "LoopbackStack.h"
#include "WireTestClient.h"

#include "vexoServerController/threads/tcpServer/TcpServerManager.h"
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnection.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

#include "vexoCore/serverNetwork/ConnectionCaps.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QJsonArray>
#include <QtTest>
#include <atomic>
#include <mutex>

using VexoCore::DTO;
using VexoCore::SharedPointerEx;
using VexoCore::WireFrame;

namespace
{
using Stack = LoopbackStack;

// Qt warns when a socket is used from a thread it does not live in.
std::atomic<int> crossThreadWarnings{0};
QtMessageHandler previousHandler = nullptr;
// Qt calls the handler on whichever thread logs, so the counter is atomic. The text is handed on
// to the handler installed before, which keeps the normal output.
void watchCrossThread(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains("another thread") || text.contains("different thread"))
        ++crossThreadWarnings;
    if (previousHandler)
        previousHandler(type, context, text);
}

DTO numbered(int n)
{
    return DTO{{"n", n}};
}
// The encoded frame already ends with its terminator. Tests can therefore join frames by appending
// them, and a bare "#ENDMSG" after one is a frame without content.
QByteArray frameOf(const QByteArray& text)
{
    return WireFrame::encode(text);
}
} // namespace

class TestTransport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(watchCrossThread); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void framesReachTheHandlerCompleteAndInOrder()
    {
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        // Two frames in one write, an empty frame, then one frame in three writes.
        client.sendRaw(frameOf("[{\"n\":1}]") + frameOf("[{\"n\":2}, {\"n\":3}]") + "#ENDMSG");
        // The cuts fall at awkward places. The first part holds the four length bytes that
        // qCompress puts in front and one byte more; the last part is "DMSG", so the terminator
        // itself arrives split as "#EN" and "DMSG".
        const QByteArray split = frameOf("[{\"n\":4,\"text\":\"" + QByteArray(300, 'x') + "\"}]");
        client.sendRaw(split.left(5));
        // The pause lets the first part reach the server alone; written back to back, TCP could
        // deliver the parts as one piece and nothing would be split.
        QTest::qWait(100);
        client.sendRaw(split.mid(5, split.size() - 9));
        QTest::qWait(100);
        client.sendRaw(split.right(4));
        // The exact list shows three things at once: no message was lost, the order held across
        // frames, and the empty frame produced no message.
        QTRY_COMPARE_WITH_TIMEOUT(stack.server->recorder.numbers(), (QList<int>{1, 2, 3, 4}), 10000);
        QCOMPARE(stack.server->recorder.all().last().value("text").toString().size(), 300);
    }

    void badFramesAreDroppedAndTheNextIsHandled()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        // This is valid JSON and is still dropped, because a frame has to hold an array of
        // messages.
        client.sendRaw(frameOf("{\"n\":100}"));
        // The size is given since the zero bytes would otherwise end the literal: 4 length bytes
        // and 13 of text make 17. The declared length is only 16, so the frame is dropped for
        // failing to unpack and not for its size.
        client.sendRaw(QByteArray("\x00\x00\x00\x10not-zlib-data", 17) + "#ENDMSG");
        client.sendRaw(frameOf("[{\"n\":1}]"));
        // The 100 of the first frame must not show up; a list of just 1 means that both bad frames
        // were skipped and the stream was still in step afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(stack.server->recorder.numbers(), QList<int>{1}, 10000);
        QVERIFY(log.contains(". Incoming message is not array. Message: '{\"n\":100}'"));
        QVERIFY(log.contains("Failed to parse incoming json. Error description: '"));
        QVERIFY(client.isConnected());
    }

    void failingMessageDoesNotStopTheOthers()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        // The message that throws comes first, with one message behind it in the same frame and
        // another in the next, so both ways of going on after a failure are covered.
        client.sendRaw(frameOf("[{\"throw\":1}, {\"n\":1}]") + frameOf("[{\"n\":2}]"));
        QTRY_COMPARE_WITH_TIMEOUT(stack.server->recorder.numbers(), (QList<int>{1, 2}), 10000);
        QVERIFY(log.contains("description: 'handler failed on purpose'."));
    }

    void sendsBySignReachTheClientFromAnyThread()
    {
        // The counter is shared by the whole run, so warnings from earlier tests are dropped here.
        crossThreadWarnings = 0;
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        client.send(DTO{{"register", "admin"}});
        // Until the server knows the sign, a send to "admin" would be ignored like the one to
        // "nobody" below.
        QTRY_VERIFY_WITH_TIMEOUT(stack.server->containsVexoConnection("admin"), 10000);

        DTO direct{{"FN", "device_srUpdated"}, {"k", 1}};
        stack.manager->sendMessage("admin", direct, false); // from the test thread
        stack.manager->sendMessageMT("admin", DTO::makeShared(DTO{{"FN", "device_srInserted"}}), false);
        QList<DTO> pair{DTO{{"a", 1}}, DTO{{"b", 2}}};
        stack.manager->sendMessage("admin", pair, false);
        stack.manager->sendMessage("nobody", direct, false); // unknown signs are ignored

        // The frame with "b" is the last one sent to this client. Frames arrive in order, so the
        // two before it are in by now and can be counted.
        QVERIFY(client.waitForMessage([](const DTO& m) { return m.contains("b"); }));
        const QList<QByteArray> frames = client.frameTexts();
        QCOMPARE(frames.size(), 3);
        // A single message travels as an array of one, and a list goes out as one frame with its
        // messages joined by a comma and a blank.
        QCOMPARE(frames.at(0), QByteArray("[") + direct.data() + "]");
        QCOMPARE(frames.at(1), QByteArray("[{\"FN\":\"device_srInserted\"}]"));
        QCOMPARE(frames.at(2), QByteArray("[{\"a\":1}, {\"b\":2}]"));
        // The sends came from the test thread. Had one of them touched a socket living in another
        // thread, Qt would have warned and the handler would have counted it.
        QCOMPARE(crossThreadWarnings.load(), 0);
    }

    void newerConnectionOfASignSurvivesTheOldOnesEnd()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient oldClient, newClient;
        QVERIFY(oldClient.connectTo(stack.port()));
        // The "n" makes the registration visible in the recorder. Waiting for it before the second
        // client connects fixes which of the two connections is the older one.
        oldClient.send(DTO{{"register", "admin"}, {"n", 1}});
        QTRY_COMPARE_WITH_TIMEOUT(stack.server->recorder.numbers().size(), 1, 10000);
        QVERIFY(newClient.connectTo(stack.port()));
        newClient.send(DTO{{"register", "admin"}, {"n", 2}});
        QTRY_COMPARE_WITH_TIMEOUT(stack.server->recorder.numbers().size(), 2, 10000);

        DTO push{{"FN", "x_srPing"}};
        stack.manager->sendMessage("admin", push, false);
        // Every connection of the sign gets what is sent to it.
        QVERIFY(newClient.waitForFn("x_srPing"));
        QVERIFY(oldClient.waitForFn("x_srPing"));

        // The count is taken while both clients are connected, so one more line means that exactly
        // the old connection has been taken down.
        const int before = log.count("Connection is deallocated.");
        oldClient.disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(log.count("Connection is deallocated."), before + 1, 10000);
        // Ending the old connection must not remove the sign, as the newer one still uses it; the
        // sign goes away only with its last connection, which the end of the test checks.
        QVERIFY(stack.server->containsVexoConnection("admin"));
        stack.manager->sendMessageMT("admin", DTO::makeShared(push), false);
        QVERIFY(newClient.waitForFn("x_srPing"));

        newClient.disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!stack.server->containsVexoConnection("admin"), 10000);
    }

    void receiveLimitsDropThePeer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logPart");
        // No terminator ever comes, so the data could only pile up in the receive buffer; the size
        // of that buffer is what ends the connection here.
        QTest::newRow("no terminator") << QByteArray(WireFrame::ReceiveLimitBeforeAuth + 1024 * 1024, 'z')
                                       << QString("without a complete message is above the limit");
        QByteArray liar("\x01\x00\x00\x00", 4); // declares 16 MiB
        // The frame is complete and only 75 bytes long (4 + 64 + 7). The declared length alone
        // must drop the peer, before an attempt to unpack 16777216 bytes.
        liar += QByteArray(64, 'q') + "#ENDMSG";
        QTest::newRow("declared length") << liar << QString("declares 16777216 bytes, above the limit");
    }
    void receiveLimitsDropThePeer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logPart);
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        client.socket().write(bytes);
        QVERIFY(client.waitForDisconnected());
        QVERIFY(log.waitFor(logPart));
        // Nothing of the dropped peer's data may have reached the handler.
        QVERIFY(stack.server->recorder.all().isEmpty());
    }

    // Before sign-in the socket is read in steps of the frame bound and
    // buffers no more: a peer that writes 1 MiB without a frame end has no
    // more than the bound and one frame end buffered when it is dropped.
    void peerNotSignedInBuffersNoMoreThanTheFrameBound()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        // Neither does the socket buffer more than that on its own.
        const QString key = QString("::ffff:127.0.0.1:%1").arg(client.socket().localPort());
        // In Qt a read buffer size of 0 means unlimited. The test waits for a positive size first,
        // as the upper bound checked next would also hold for 0.
        QTRY_VERIFY_WITH_TIMEOUT(!stack.server->baseConnection(key).isNull() &&
                                     stack.server->baseConnection(key)->socket()->readBufferSize() > 0,
                                 10000);
        QVERIFY(stack.server->baseConnection(key)->socket()->readBufferSize() <=
                WireFrame::ReceiveLimitBeforeAuth + WireFrame::terminator().size() + 1);
        client.socket().write(QByteArray(1024 * 1024, 'z'));
        QVERIFY(client.waitForDisconnected());
        const QString part("without a complete message is above the limit");
        QVERIFY(log.waitFor(part));
        const QStringList lines = log.lines().filter(part);
        QCOMPARE(lines.size(), 1);
        // The log line names the number of bytes buffered at the moment of the drop, which is the
        // only view the test has of that amount.
        const QRegularExpressionMatch match =
            QRegularExpression("Receive buffer of (\\d+) bytes").match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
        const int buffered = match.captured(1).toInt();
        // The buffer has to exceed the limit before the peer is dropped, and may exceed it by a
        // terminator and one byte at most, so by 8 bytes with "#ENDMSG". Buffering the whole 1 MiB
        // would fail here.
        QVERIFY2(buffered > WireFrame::ReceiveLimitBeforeAuth &&
                     buffered <= WireFrame::ReceiveLimitBeforeAuth + WireFrame::terminator().size() + 1,
                 qPrintable(lines.first()));
    }

    // A frame's text and what it is parsed into count for the connection
    // while its messages run, and are let go once they have: after a large
    // request has been handled, nothing is held while the connection idles.
    void handledFrameIsHeldOnlyWhileItsMessagesRun()
    {
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        // Sign-in comes first because a message of 2 MiB is above the limit for peers that have
        // not signed in.
        client.send(DTO{{"register", "admin"}});
        QTRY_VERIFY_WITH_TIMEOUT(stack.server->containsVexoConnection("admin"), 10000);
        // The second round shows that the count starts from nothing again and that the first
        // request left no remainder.
        for (int n = 1; n <= 2; ++n)
        {
            const QString big(2 * 1024 * 1024, 'b');
            client.send(DTO{{"n", n}, {"big", big}});
            QTRY_COMPARE_WITH_TIMEOUT(stack.server->recorder.numbers().size(), n, 20000);
            const qint64 held = stack.server->recorder.heldWhileHandled;
            // The text and what is parsed from it both count. With 2097152 characters in "big", at
            // least 4194304 bytes must be held while the handler runs.
            QVERIFY2(held >= 2 * big.size(), qPrintable(QString::number(held)));
            // This is polled, since the recorder has its entry while the message is still being
            // handled and the memory is let go only afterwards.
            QTRY_COMPARE_WITH_TIMEOUT(stack.server->caps().heldTotal(), qint64(0), 10000);
        }
    }

    void signedInPeerMayExceedTheFirstLimit()
    {
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        client.send(DTO{{"register", "admin"}});
        QTRY_VERIFY_WITH_TIMEOUT(stack.server->containsVexoConnection("admin"), 10000);
        // Repeated letters compress to very little, so the frame on the wire is small. What
        // exceeds the first limit is the unpacked length that the frame declares.
        const QString big(WireFrame::ReceiveLimitBeforeAuth + 1000, 'b');
        client.send(DTO{{"n", 7}, {"big", big}});
        QTRY_COMPARE_WITH_TIMEOUT(stack.server->recorder.numbers(), QList<int>{7}, 20000);
        QCOMPARE(stack.server->recorder.all().last().value("big").toString().size(), big.size());
    }

    void logLinesMaskSecrets()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        // The secrets sit at the top level and inside a nested object, and the answer further down
        // adds two for the sending side, so masking is checked at both depths and in both
        // directions.
        client.send(DTO{{"register", "admin"},
                        {"SID", "sid-secret-1"},
                        {"wrappedMessage", QJsonObject{{"pwd", "inner-secret-2"}}}});
        QTRY_VERIFY_WITH_TIMEOUT(stack.server->containsVexoConnection("admin"), 10000);
        DTO answer{{"FN", "auth_saAuth"}, {"pwd", "answer-secret-3"}, {"key", "relay-key-4"}};
        stack.manager->sendMessage("admin", answer, false);
        QVERIFY(client.waitForFn("auth_saAuth"));
        // The log is first shown to hold a sent and a received line; without these checks the loop
        // below would also pass on an empty log.
        QVERIFY(log.waitFor("SEND '"));
        QVERIFY(log.contains("RECEIVE "));
        for (const QString& line : log.lines())
            for (const char* secret : {"sid-secret-1", "inner-secret-2", "answer-secret-3", "relay-key-4"})
                QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    // A message text holding "%4".."%8" or a LIKE value "%10%" is shown as it
    // is, and the counters and sizes stay in their places.
    void logLinesShowPercentTextsAsTheyAre()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        // Places such as %4 are what QString::arg() fills in. If the message were put into the log
        // line before the other values, they would land inside its text.
        const QByteArray inText = R"([{"like":"%4 %5 %6 %7 %8 '%10%'","register":"admin"}])";
        // The text is compressed here and not with frameOf(), because the log gives the size of a
        // received frame without its terminator.
        const QByteArray inPayload = qCompress(inText, 9);
        client.sendRaw(inPayload + WireFrame::terminator());
        QTRY_VERIFY_WITH_TIMEOUT(stack.server->containsVexoConnection("admin"), 10000);
        QVERIFY(log.waitFor("[I] RECEIVE "));
        // The sign is still empty, as the line is logged before the registration in this very
        // message is handled. The arg() calls belong to the last piece of text only, so the places
        // inside the message stay untouched.
        const QRegularExpression receive(
            "^\\[I\\] RECEIVE \\d+ 'sign='' IP='[^']+' PORT='\\d+' message: '" +
            QRegularExpression::escape(QString::fromUtf8(inText)) +
            QString("'\\. \nSize compressed:%1 decompressed:%2$").arg(inPayload.size()).arg(inText.size()));
        QVERIFY2(!log.lines().filter(receive).isEmpty(),
                 qPrintable(log.lines().filter("RECEIVE").join('\n')));

        DTO answer{{"FN", "device_saGetList"}, {"where", "name like '%10%' or %4%5%6%7%8"}};
        const QByteArray outText = WireFrame::arrayText(answer);
        // Unlike the received size, the size logged for a sent frame includes the terminator that
        // encode() adds.
        const int frameSize = WireFrame::encode(outText).size();
        stack.manager->sendMessage("admin", answer, false);
        QVERIFY(client.waitForFn("device_saGetList"));
        QVERIFY(log.waitFor("[I] SEND '"));
        // The number behind "SZ" and the compressed size are the same value, so %1 stands twice
        // and one arg() fills both.
        const QRegularExpression send("^\\[I\\] SEND '\\d+' to 'admin' \\(IP='[^']+', port='\\d+'\\):\n'" +
                                      QRegularExpression::escape(QString::fromUtf8(outText)) +
                                      QString("'\\. SZ:'%1'\\.\\.\nSize compressed:%1 decompressed:%2$")
                                          .arg(frameSize)
                                          .arg(outText.size()));
        QVERIFY2(!log.lines().filter(send).isEmpty(), qPrintable(log.lines().filter("SEND").join('\n')));
    }

    // A long message costs a bounded line: the start of its masked text, cut
    // after the fixed length, with the size of the whole text named.
    void longMessagesMakeBoundedLogLines()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        WireTestClient client;
        QVERIFY(client.connectTo(stack.port()));
        QJsonArray entries;
        for (int i = 0; i < 1000; ++i)
            entries.append(
                QJsonObject{{"id", i}, {"login", "admin"}, {"password", QString("row-pw-%1").arg(i)}});
        // Signed in first: before that a message may hold a few KiB only.
        client.send(DTO{{"register", "admin"}});
        QTRY_VERIFY_WITH_TIMEOUT(stack.server->containsVexoConnection("admin"), 10000);
        DTO message{{"FN", "devicePassword_saGetList"}, {"entries", entries}};
        // This is the unmasked text as it is sent. Its size is the one both log lines must name,
        // however little of the text they show.
        const QByteArray text = WireFrame::arrayText(message);
        client.send(message);
        stack.manager->sendMessage("admin", message, false);
        QVERIFY(client.waitForFn("devicePassword_saGetList"));
        // The lines are filtered by the message name too, since the registration sent before has a
        // log line of its own.
        const auto linesOf = [&log](const char* kind)
        { return log.lines().filter(kind).filter("devicePassword_saGetList"); };
        QTRY_VERIFY_WITH_TIMEOUT(!linesOf("[I] SEND '").isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!linesOf("[I] RECEIVE ").isEmpty(), 10000);

        // What was received shows its start, cut; what was sent names its
        // rows by their count.
        const QString cutNote = QString("... [cut, %1 bytes in all]'").arg(text.size());
        for (const char* kind : {"[I] RECEIVE ", "[I] SEND '"})
        {
            const QStringList lines = linesOf(kind);
            QCOMPARE(lines.size(), 1);
            const QString& line = lines.first();
            const bool sent = QString(kind).contains("SEND");
            // The 300 characters leave room for what surrounds the text: the address, the port and
            // the sizes.
            QVERIFY2(line.size() < WireFrame::LogTextLimit + 300, qPrintable(line.left(300)));
            QVERIFY2(line.contains(sent ? "'[{\"FN\":\"devicePassword_saGetList\",\"entries\":\"<1000 rows>\""
                                        : "'[{\"FN\":\"devicePassword_saGetList\",\"entries\":[{\"id\":0,"),
                     qPrintable(line.left(300)));
            // The two sides differ on purpose: the received text is cut and carries the note,
            // while the sent one shrinks to "<1000 rows>" and needs no cut. The comparison asks
            // for exactly one of the two.
            QVERIFY2(line.contains(cutNote) != sent, qPrintable(line.right(200)));
            QVERIFY(line.contains(QString("decompressed:%1").arg(text.size())));
            QVERIFY(!line.contains("row-pw-"));
        }
    }

    void listenFailureIsReportedAndLogged()
    {
        LogCapture log;
        Stack first;
        QVERIFY(first.start());
        // The second server is given the port the first one already listens on, so its own
        // listening has to fail.
        Stack second(first.port());
        // The spy is connected before the start, so a failure reported at once is not missed.
        QSignalSpy failed(second.manager.data(), &VexoCore::TcpServerManagerBase::listenFailed);
        second.manager->start();
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 10000);
        QVERIFY(log.waitFor(QString("Tcp server listen port '%1'").arg(first.port())));
        const QStringList lines = log.lines();
        int failure = -1, portLine = -1;
        for (int i = 0; i < lines.size(); ++i)
        {
            if (lines[i].contains("Failed to start server! Error is: '"))
                failure = i;
            // Both servers use the same port number, so a port line counts only once the failure
            // has been seen; one logged earlier by the first server is passed over.
            if (lines[i].contains(QString("Tcp server listen port '%1'").arg(first.port())) && failure >= 0)
                portLine = i;
        }
        QVERIFY(failure >= 0 && portLine > failure);
    }

    void registryBasics()
    {
        // The server is not started here; the registry has to work without a network. A null
        // connection is an error, while looking up or removing an unknown sign is harmless.
        RecordingServer server;
        QVERIFY_EXCEPTION_THROWN(server.addVexoConnection(SharedPointerEx<VexoTcpPeerConnectionBase>()),
                                 std::runtime_error);
        QVERIFY(server.baseVexoConnection("x").isNull());
        QVERIFY(!server.containsVexoConnection("x"));
        server.removeVexoConnection("x");
        QVERIFY(server.signs().isEmpty());
    }

    // Connections not signed in give way to newer ones when the share is
    // full: those whose sign-in was refused (or names no known sign) first,
    // whatever their age. Released, they leave the total's room too: the
    // bounds count exactly as before, so the total holds at its bound again.
    void connectionsThatGaveWayAreReleasedWhole_data()
    {
        QTest::addColumn<QList<int>>("refused"); // of the four that fill the share
        QTest::addColumn<QList<int>>("order");   // in which they give way
        QTest::newRow("oldest first") << QList<int>() << QList<int>{0, 1, 2, 3};
        // Connection 3 is refused before 2, yet 2 gives way first: among the refused ones age
        // decides, not the time of the refusal. After them come 0 and 1 by age.
        QTest::newRow("refused sign-ins first") << QList<int>{3, 2} << QList<int>{2, 3, 0, 1};
    }
    void connectionsThatGaveWayAreReleasedWhole()
    {
        QFETCH(QList<int>, refused);
        QFETCH(QList<int>, order);
        using VexoCore::ConnectionCaps;
        using R = ConnectionCaps::Refusal;
        ConnectionCaps::Bounds bounds;
        bounds.maxTotal = 16;
        // With one connection allowed for an address, each one below needs its own, so the
        // connection's number is made part of it.
        bounds.maxPerAddress = 1;
        bounds.maxNotSignedIn = 4;
        ConnectionCaps caps(bounds);
        // Only the addresses of these elements are used, as distinct keys for the connections. Two
        // rounds take 8 each, filling the total takes 8 more and the refused one is the 25th, so
        // 32 are enough.
        int ids[32];
        int next = 0;
        const auto address = [](int i) { return QString("10.0.%1.1").arg(i); };
        // The second round meets the traces of the first: places that the released connections had
        // not given back would change the result of an admit.
        for (int round = 0; round < 2; ++round)
        {
            // The share fills; then newer connections take each place.
            const int first = next;
            for (int i = 0; i < 4; ++i, ++next)
            {
                const void* gave = nullptr;
                QCOMPARE(caps.admit(&ids[next], address(next), false, &gave), R::None);
                QVERIFY(gave == nullptr);
            }
            // The marks are set while the share is full and before any newer connection arrives,
            // so they can decide who gives way.
            for (int i : refused)
                caps.refused(&ids[first + i]);
            for (int i : order)
            {
                const void* gave = nullptr;
                const int newer = next++;
                QCOMPARE(caps.admit(&ids[newer], address(newer), false, &gave), R::None);
                QCOMPARE(gave, static_cast<const void*>(&ids[first + i]));
                // A connection that gave way is still known until it is released, but it can no
                // longer sign in.
                QCOMPARE(caps.signIn(&ids[first + i], "u"), R::GaveWay);
            }
            for (int i = 0; i < 4; ++i)
            {
                caps.release(&ids[first + i]);
                // Signing in the four newer connections empties the share again, so the next round
                // can fill it with four of its own.
                QCOMPARE(caps.signIn(&ids[first + 4 + i], QString("user%1").arg(first + 4 + i)), R::None);
            }
            // Each round leaves its four signed-in connections behind and nothing of the four
            // released, so the total is 4 and then 8.
            QCOMPARE(caps.total(), 4 * (round + 1));
        }
        // Signed-in connections fill the total: the next one is refused.
        while (caps.total() < bounds.maxTotal)
        {
            // Each connection signs in at once and so never fills the share, which leaves the
            // total as the only bound that can be reached.
            QCOMPARE(caps.admit(&ids[next], address(next)), R::None);
            QCOMPARE(caps.signIn(&ids[next], QString("user%1").arg(next)), R::None);
            ++next;
        }
        // All 16 are signed in, and those do not give way, so the new connection is turned down.
        QCOMPARE(caps.admit(&ids[next], address(next)), R::Total);
    }

    void globalTableKeepsOneEntryPerSign()
    {
        VexoGlobalTableConnection table;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        // An unknown sign gives an entry that is not relayed, with null signs and the current
        // time, so a caller gets something to read in either case.
        ConnectionTableEntry none = table.connection("nobody");
        QVERIFY(!none.relayed);
        QVERIFY(none.sign.isNull() && none.remoteSign.isNull());
        // One second of slack allows for a time stored less precisely than the one taken before
        // the call.
        QVERIFY(none.time >= before.addSecs(-1));

        table.setConnection({42, "peer-a", QDateTime::currentDateTimeUtc(), true});
        QCOMPARE(table.connection("42").remoteSign.toString(),
                 QString("peer-a")); // 42 and "42" share one entry
        // The second call replaces the entry instead of adding one, so the look-up has to return
        // the newer peer.
        table.setConnection({"42", "peer-b", QDateTime::currentDateTimeUtc(), true});
        const ConnectionTableEntry entry = table.connection("42");
        QVERIFY(entry.relayed);
        QCOMPARE(entry.remoteSign.toString(), QString("peer-b"));
    }
};

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
