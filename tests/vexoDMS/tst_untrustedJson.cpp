// The media server process against frames that repeat one member name many
// times, sent over loopback (before sign-in as far as a frame may be long
// there, a few KiB, and after it): each is refused like any frame that does
// not parse, the connection stays, and the server's resident memory does not
// grow with the number of such frames.
#include "FreePort.h"
#include "ServerHarness.h"
#include "ServerRun.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/serverNetwork/WireFrame.h"

#include <QtTest>

namespace
{
// A sign-in message with one more member whose object repeats "a" with an
// array value: Qt's parser would keep about 100 bytes for good per repetition
// (and, unmended, sign the peer in). About 1 KB compressed.
QByteArray repeatedNameFrame(int repetitions)
{
    QByteArray text = "[{\"FN\":\"auth_trAuth\",\"sign\":\"admin\",\"SID\":\"" +
                      ServerHarness::emptyPwdHash().toUtf8() + "\",\"x\":{\"a\":[1]";
    for (int i = 1; i < repetitions; ++i)
        text += ",\"a\":[1]";
    text += "}}]";
    return VexoCore::WireFrame::encode(text);
}

constexpr int Repetitions = 20000;
} // namespace

class TestUntrustedJson : public QObject
{
    Q_OBJECT
private slots:
    void repeatedMemberNamesCostNoMemory()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        // Every refused frame's line is counted below: room for all of them
        // in the log budgets of peers not signed in and of signed-in users.
        run.writeSettings({{"log/beforeSignInBytesPerMinutePerAddress", 1LL << 30},
                           {"log/beforeSignInBytesPerMinute", 1LL << 30},
                           {"log/signedInBytesPerMinutePerUser", 1LL << 30},
                           {"log/signedInBytesPerMinute", 1LL << 30}});
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        const qint64 pid = run.process().processId();
        const QByteArray frame = repeatedNameFrame(Repetitions);
        QVERIFY(frame.size() < 4096);

        // Before sign-in a frame may hold a few KiB: one of those is refused
        // (it does not sign the peer in), and the sign-in after it is taken.
        {
            WireTestClient client;
            QVERIFY(client.connectTo(port));
            client.sendRaw(repeatedNameFrame(700));
            client.send(VexoCore::DTO{
                {"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", ServerHarness::emptyPwdHash()}});
            VexoCore::DTO answer;
            QVERIFY(client.waitForFn("auth_saAuth", &answer, 60000));
            QVERIFY(answer.value("RES").toBool());
            QCOMPARE(client.messages().size(), 1);
        }

        // Each connection signs in and sends its frames; the answer to a
        // ping after them shows that the server has read every frame before
        // it, and that the connection stayed.
        auto oneConnection = [&](int frames)
        {
            WireTestClient client;
            QVERIFY(client.signIn(port, "admin"));
            QByteArray burst;
            for (int i = 0; i < frames; ++i)
                burst += frame;
            client.sendRaw(burst);
            QCOMPARE(client.ask("userSession_trPing").value("RES"), QJsonValue(true));
        };

        oneConnection(10); // first use of the connection path
        QVERIFY(!QTest::currentTestFailed());
        const qint64 before = procStatus(pid, "VmRSS");
        QVERIFY(before > 0);
        constexpr int Connections = 20;
        constexpr int FramesPerConnection = 10;
        for (int c = 0; c < Connections && !QTest::currentTestFailed(); ++c)
            oneConnection(FramesPerConnection);
        QVERIFY(!QTest::currentTestFailed());
        const qint64 after = procStatus(pid, "VmRSS");
        // Unmended, the frames above keep about 400 MB.
        const qint64 grownKiB = after - before;
        qInfo("resident memory: %lld KiB before, %lld KiB after", before, after);
        QVERIFY2(grownKiB < 32 * 1024,
                 qPrintable(QString("resident memory grew by %1 KiB over %2 frames (%3 -> %4 KiB)")
                                .arg(grownKiB)
                                .arg(Connections * FramesPerConnection)
                                .arg(before)
                                .arg(after)));

        QCOMPARE(run.stop(), 0);
        // The same outcome as any frame that does not parse.
        const QStringList lines = run.mainLogMessages();
        const QString refused =
            "Failed to parse incoming json. Error description: 'repeated member name in an "
            "object'";
        QCOMPARE(lines.count(refused), 1 + 10 + Connections * FramesPerConnection);
    }
};

QTEST_GUILESS_MAIN(TestUntrustedJson)
#include "tst_untrustedJson.moc"
