// The media server's log file stays bounded under long list replies: each
// SEND/RECEIVE line carries its action, sizes and the start of the masked
// message text, cut after 512 bytes (a list answer names its row count in
// place of its rows); no secret reaches the file. What signed-in users'
// messages cause, their answers' lines among them, stays within their log
// budget, so that a flood of refused requests leaves the file room for a
// later failed sign-in; only the administrator's lines and the minute's
// summary of sign-in failures go into the file's reserve.
#include "FakeRelayServer.h"
#include "FreePort.h"
#include "ServerOnFakeRelay.h"
#include "ServerRun.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/PeerLogBudget.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace
{
constexpr int Rows = 1000;
constexpr int Requests = 1000;
constexpr int Batch = 20;
// Per request: one SEND line (its head, the answer's keys and row count,
// sizes) and a share of one RECEIVE line per batch.
constexpr qint64 BytesPerRequest = 450;

QString logFolder(const ServerRun& run)
{
    return run.path("var/log/vexoDMS/main");
}

QByteArray logBytes(const ServerRun& run)
{
    QByteArray all;
    QDir folder(logFolder(run));
    for (const QString& name : folder.entryList({"*.txt"}, QDir::Files, QDir::Name))
    {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

// The signed-in users' log budgets opened wide: where a test looks at what
// lines say or at the file's cap, not at the budgets.
QVariantMap wideUserBudgets(QVariantMap settings = {})
{
    settings.insert("log/signedInBytesPerMinutePerUser", 1LL << 30);
    settings.insert("log/signedInBytesPerMinute", 1LL << 30);
    return settings;
}

// What the file says once ordinary lines have filled all but its reserve.
const QByteArray UnreservedFull = "Warnings and errors may still use the last";
const QByteArray SummaryHead = "Sign-in failures in the minute from";

// One sign-in with a wrong password from this machine (from, when given).
bool failSignIn(quint16 port, const QString& sign, const QString& from = QString())
{
    WireTestClient client;
    if (!from.isEmpty() && !client.socket().bind(QHostAddress(from)))
        return false;
    if (!client.connectTo(port))
        return false;
    client.send(VexoCore::DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", "not the hash"}});
    if (client.waitForFn("auth_saFailed"))
    {
        // The server ends the connection after its answer: the next one
        // finds the address's connections not signed in free.
        if (client.socket().state() != QAbstractSocket::UnconnectedState)
            client.socket().waitForDisconnected(10000);
        return true;
    }
    for (const VexoCore::DTO& m : client.messages())
        qWarning("the sign-in of '%s' was answered %s", qPrintable(sign),
                 qPrintable(QString::fromUtf8(QJsonDocument(QJsonObject(m)).toJson(QJsonDocument::Compact))));
    return false;
}

// The summaries of a minute (of sign-in failures, of lines left out) are
// written by the next peer's connection once their minute is over: connects
// until the log holds each of the lines given; returns the summary of
// sign-in failures.
QString waitForSummaries(const ServerRun& run, quint16 port, const QList<QByteArray>& lines = {SummaryHead})
{
    QDeadlineTimer deadline(150000);
    const auto allThere = [&]
    {
        const QByteArray log = logBytes(run);
        return std::all_of(lines.begin(), lines.end(), [&](const QByteArray& l) { return log.contains(l); });
    };
    while (!allThere() && !deadline.hasExpired())
    {
        QTcpSocket knock;
        knock.connectToHost(QHostAddress::LocalHost, port);
        knock.waitForConnected(5000);
        knock.abort();
        // The next knock, while the deadline above bounds the wait.
        QTest::qWait(500);
    }
    QString summary;
    for (const QString& line : run.mainLogLines())
        if (line.contains(QString::fromLatin1(SummaryHead)))
            summary += line;
    return summary;
}

// Answers the server sent through the relay to that relay sign.
int answersThroughRelay(const FakeRelayServer& relay, const QString& sender)
{
    int answers = 0;
    for (const QJsonObject& m : relay.messagesWithFn("tcpRelay_trRequest"))
        answers += m.value("remoteSign").toString() == sender ? 1 : 0;
    return answers;
}

// A camera whose name is longer than any stored text may be: refused with a
// warning, for every user alike.
VexoCore::DTO overlongCamera(int receiver)
{
    return VexoCore::DTO{{"FN", "device_trCreate"},
                         {"_receiver", receiver},
                         {"values", QJsonObject{{"deviceName", QString(5000, 'n')},
                                                {"rstIdDeviceType", 2},
                                                {"source", "rtsp://camera/"},
                                                {"enabled", false}}}};
}

// Fills the camera password table of a stopped server so that a list shows
// Rows rows (lists never show row 1), each with its own password.
bool addPasswordRows(const QString& dbFile, int* total)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(dbFile);
        if (db.open())
        {
            QSqlQuery count(db);
            count.exec("SELECT COUNT(*) FROM devicePassword");
            count.next();
            const int have = count.value(0).toInt();
            db.transaction();
            QSqlQuery insert(db);
            insert.prepare("INSERT INTO devicePassword (login, password) VALUES (:l, :p)");
            ok = true;
            for (int i = have; i < Rows + 1 && ok; ++i)
            {
                insert.bindValue(":l", QString("camera-%1").arg(i));
                insert.bindValue(":p", QString("cam-secret-%1").arg(i));
                ok = insert.exec();
            }
            ok = db.commit() && ok;
            count.exec("SELECT COUNT(*) FROM devicePassword");
            count.next();
            *total = count.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
} // namespace

// Pings with a private key of keyChars characters, sent in frames of batch;
// returns the bytes of message text sent, or -1 when an answer is missing.
qint64 pingWithKeys(WireTestClient& client, int count, int batch, const QString& key)
{
    qint64 sent = 0;
    for (int done = 0; done < count; done += batch)
    {
        QList<SpDto> frame;
        for (int i = 0; i < batch; ++i)
            frame << std::make_shared<VexoCore::DTO>(
                VexoCore::DTO{{"FN", "userSession_trPing"}, {"_key", key}, {"_receiver", done + i}});
        sent += VexoCore::WireFrame::arrayText(frame).size();
        QList<VexoCore::DTO> plain;
        for (const SpDto& m : frame)
            plain << *m;
        client.send(plain);
        for (int i = 0; i < batch; ++i)
            if (!client.waitForFn("userSession_saPing", nullptr, 30000))
                return -1;
        client.clearReceived();
    }
    return sent;
}

class TestLogBound : public QObject
{
    Q_OBJECT
private slots:
    // The log grows in step with what the server receives: an answer's
    // line does not repeat its request, so pings that carry a private key
    // add about one copy of what was received plus a line head each. A
    // private key beyond what an answer may repeat makes the request
    // malformed: no answer, one line without the key.
    void logGrowsInStepWithWhatIsReceived()
    {
        constexpr int Pings = 2000;
        constexpr qint64 LineHead = 400;
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings(wideUserBudgets());
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QVERIFY(!run.settingKeys().contains("log/maxFileBytes")); // read, never written
        WireTestClient client;
        QVERIFY(client.signIn(port, "user1"));
        QTRY_VERIFY_WITH_TIMEOUT(logBytes(run).contains("auth_saAuth"), 20000);
        const qint64 before = logBytes(run).size();

        const QString key = "kept-" + QString(295, QLatin1Char('k'));
        const qint64 received = pingWithKeys(client, Pings, 100, key);
        QVERIFY(received > 0);
        // The last ping's answer line, the last line written, is in the
        // file (it is flushed every 2 s; a frame's request line is cut
        // before its last ping).
        QTRY_VERIFY_WITH_TIMEOUT(
            logBytes(run).contains(QByteArray("\"_receiver\":") + QByteArray::number(Pings - 1)), 20000);
        const qint64 added = logBytes(run).size() - before;
        qInfo("%d pings of %lld bytes of text in all added %lld bytes to the log", Pings, received, added);
        QVERIFY2(added < received + Pings * LineHead, qPrintable(QString::number(added)));

        const QString tooLong = "refused-" + QString(1500, QLatin1Char('r'));
        client.send(
            VexoCore::DTO{{"FN", "userSession_trPing"}, {"_key", tooLong}, {"_receiver", "too long"}});
        client.send(VexoCore::DTO{{"FN", "userSession_trPing"}, {"_receiver", "next"}});
        VexoCore::DTO answer;
        QVERIFY(client.waitForFn("userSession_saPing", &answer));
        QCOMPARE(answer.value("_receiver").toString(), QString("next"));
        QCOMPARE(run.stop(), 0);

        const QByteArray log = logBytes(run);
        QVERIFY(!log.contains("\"requestParams\""));
        QVERIFY(log.contains("refused as malformed: its private keys take"));
        // The request's own RECEIVE line shows its start only.
        QCOMPARE(log.count(tooLong.left(400).toUtf8()), 1);
        QVERIFY(!log.contains(tooLong.toUtf8()));
    }

    // Each daily file stops at its cap ("log/maxFileBytes"): one line says
    // so and later lines are dropped.
    void logFileStopsAtItsCap()
    {
        constexpr qint64 Cap = 300 * 1000;
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings(wideUserBudgets({{"log/maxFileBytes", Cap}}));
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        WireTestClient client;
        QVERIFY(client.signIn(port, "user1"));
        QVERIFY(pingWithKeys(client, 1000, 100, QString(500, QLatin1Char('p'))) > 0);
        client.send(VexoCore::DTO{{"FN", "userSession_trPing"}, {"_receiver", "after the cap"}});
        QVERIFY(client.waitForFn("userSession_saPing"));
        QCOMPARE(run.stop(), 0);

        QDir folder(logFolder(run));
        const QStringList files = folder.entryList({"*.txt"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QByteArray log = logBytes(run);
        QVERIFY2(log.size() <= Cap + 1024, qPrintable(QString::number(log.size())));
        QCOMPARE(log.count(
                     "The log file has reached its cap of 300000 bytes (setting 'log/maxFileBytes'); further "
                     "lines are dropped until the next file."),
                 1);
        QVERIFY(!log.contains("after the cap"));
        QVERIFY(log.contains("log instance inited successfully"));
    }

    // A non-administrator floods the server with requests it refuses (a
    // thousand to a frame, each answered): the answers' SEND lines stay
    // within its log budget, so a small file never fills what ordinary
    // lines may use, and a later failed sign-in is written. Meanwhile nine
    // decoy signs fail more often than "admin" and than a user that then
    // signs in: the minute's summary names both all the same.
    void refusedRequestsLeaveRoomForALaterFailedSignIn()
    {
        constexpr qint64 Cap = 400 * 1000;
        // Each answer's line alone takes some hundred bytes: unbudgeted,
        // they would fill the file three times over.
        constexpr int Frames = 6;
        constexpr int Decoys = 9;
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        // No guess waits: every one is checked and counted.
        run.writeSettings({{"log/maxFileBytes", Cap}, {"server/signInFreeAttempts", 1000}});
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QElapsedTimer took;
        took.start();
        for (int round = 0; round < 3; ++round)
            for (int d = 0; d < Decoys; ++d)
                QVERIFY(failSignIn(port, QString("decoy-%1").arg(d)));
        QVERIFY(failSignIn(port, "admin"));
        QVERIFY(failSignIn(port, "user2"));
        QVERIFY(failSignIn(port, "user2"));
        WireTestClient owner;
        QVERIFY(owner.signIn(port, "user2"));

        WireTestClient user;
        QVERIFY(user.signIn(port, "user1"));
        QList<VexoCore::DTO> refused;
        for (int i = 0; i < 1000; ++i)
            refused << VexoCore::DTO{{"FN", "devicePassword_trGetList"}, {"_receiver", i}};
        QElapsedTimer flood;
        flood.start();
        for (int i = 0; i < Frames; ++i)
        {
            user.send(refused);
            user.send(VexoCore::DTO{{"FN", "userSession_trPing"}});
            QVERIFY(user.waitForFn("userSession_saPing", nullptr, 60000));
            user.clearReceived();
        }
        const qint64 requests = qint64(Frames) * refused.size();
        QVERIFY(failSignIn(port, "late-guess", "127.0.0.2"));
        const QByteArray leftOut = "log lines of signed-in users were left out";
        const QString summary = waitForSummaries(run, port, {SummaryHead, leftOut});
        const qint64 minutes = took.elapsed() / 60000 + 1;
        QCOMPARE(run.stop(), 0);

        const QByteArray log = logBytes(run);
        qint64 userBytes = 0;
        for (const QByteArray& line : log.split('\n'))
            if (line.contains("to 'user1'") || line.contains("sign='user1'"))
                userBytes += line.size() + 1;
        qInfo("%lld refused requests in %lld ms: %lld bytes of their lines, a log of %d bytes", requests,
              flood.elapsed(), userBytes, log.size());
        QVERIFY2(userBytes <= minutes * VexoCore::PeerLogBudget::DefaultBytesPerUser,
                 qPrintable(QString::number(userBytes)));
        QVERIFY(log.contains(leftOut));
        QVERIFY(!log.contains(UnreservedFull));
        QVERIFY(log.contains("Failed to checkSignAndPass(). sign: 'late-guess'"));
        QVERIFY2(summary.contains(QString("; sign 'decoy-0' 3 times, from 127.0.0.1 (3); ")),
                 qPrintable(summary));
        QVERIFY2(summary.contains("; sign 'admin' 1 times, from 127.0.0.1 (1)"), qPrintable(summary));
        QVERIFY2(summary.contains("; sign 'user2' 2 times, from 127.0.0.1 (2), then signed in"),
                 qPrintable(summary));
    }

    // Once ordinary lines have filled all but the file's reserve, an
    // ordinary user's refusals are no longer written, and however many
    // there are they leave the reserve to the administrator's refusal and
    // to the minute's summary of sign-in failures.
    void onlyTheAdministratorsRefusalsUseTheReserve()
    {
        constexpr qint64 Cap = 400 * 1000;
        constexpr int Refusals = 300;
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        // Only the file's cap stops lines.
        run.writeSettings(wideUserBudgets({{"log/maxFileBytes", Cap}}));
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QVERIFY(failSignIn(port, "admin"));
        WireTestClient user;
        QVERIFY(user.signIn(port, "user1"));
        QVERIFY(pingWithKeys(user, 1000, 100, QString(500, QLatin1Char('p'))) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(logBytes(run).contains(UnreservedFull), 20000);

        // Together far more than the reserve holds.
        QList<VexoCore::DTO> overlong;
        for (int i = 0; i < Refusals; ++i)
            overlong << overlongCamera(i);
        user.send(overlong);
        for (int i = 0; i < Refusals; ++i)
            QVERIFY(user.waitForFn("device_saCreate"));
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        admin.send(overlongCamera(-1));
        QVERIFY(admin.waitForFn("device_saCreate"));
        const QString summary = waitForSummaries(run, port);
        QCOMPARE(run.stop(), 0);

        const QByteArray log = logBytes(run);
        QVERIFY2(log.size() <= Cap + 1024, qPrintable(QString::number(log.size())));
        QCOMPARE(log.count("A text of the request's values is longer than allowed"), 1);
        QVERIFY(!log.contains("reserve for warnings and errors is full as well"));
        QVERIFY2(summary.contains("; sign 'admin' 1 times, from 127.0.0.1 (1)"), qPrintable(summary));
    }

    // A relayed guesser of "admin": past its few free attempts each
    // sign-in is answered "try again later" (a relayed attempt may not
    // wait). The answers' SEND lines stay within the relayed peer's few
    // lines a minute, so a small file never fills what ordinary lines may
    // use, and a later failed sign-in is written.
    void relayedTryLaterAnswersLeaveRoomForALaterFailedSignIn()
    {
        constexpr qint64 Cap = 1000 * 1000;
        constexpr int Guesses = 2000;
        // A relay sign that has not signed in may have 4 requests waiting
        // (its part of the queue that such signs share).
        constexpr int PerFrame = 4;
        const QString serverSign = "server-sign";
        const QString relayKey = "Key12345";
        const QString guesser = "relay-guesser";
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startOnFakeRelay(run, relay, port, serverSign, relayKey, {{"log/maxFileBytes", Cap}}),
                    run.standardError());

        const VexoCore::DTO guess{{"FN", "userSession_trPing"}, {"sign", "admin"}, {"pwd", "not the hash"}};
        const QJsonObject envelope = FakeRelayServer::envelope(guesser, relayKey, guess);
        QJsonArray frame;
        for (int i = 0; i < PerFrame; ++i)
            frame.append(envelope);
        QElapsedTimer took;
        took.start();
        // A frame at a time, each once the one before is answered: the
        // guesser's queue never overflows, so each guess is answered (but
        // for the few told of a wrong password, which are told a few times
        // a minute).
        for (int sent = PerFrame; sent <= Guesses; sent += PerFrame)
        {
            relay.sendArray(frame, relay.indexOfSign(serverSign));
            TRY_VERIFY_TOLD(
                answersThroughRelay(relay, guesser) >= sent - 10,
                QString("%1 of %2 answered\n").arg(answersThroughRelay(relay, guesser)).arg(sent) +
                    run.logTails(30),
                30000);
        }
        QVERIFY(failSignIn(port, "late-guess"));
        const qint64 minutes = took.elapsed() / 60000 + 1;
        QCOMPARE(run.stop(), 0);

        const QByteArray log = logBytes(run);
        int sendLines = 0;
        for (const QByteArray& line : log.split('\n'))
            sendLines += line.contains("SEND '") && line.contains(guesser.toUtf8()) ? 1 : 0;
        qInfo("%d relayed guesses: %d SEND lines to the guesser, a log of %d bytes", Guesses, sendLines,
              log.size());
        QVERIFY(sendLines >= 1);
        QVERIFY2(sendLines <= minutes * 32, qPrintable(QString::number(sendLines)));
        QVERIFY(log.contains("SEND lines of answers to relayed requests were left out"));
        QVERIFY(!log.contains(UnreservedFull));
        QVERIFY(log.contains("Failed to checkSignAndPass(). sign: 'late-guess'"));
    }

    void thousandLongListRepliesAddABoundedAmount()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings(wideUserBudgets({{"server/port", port}}));
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QCOMPARE(run.stop(), 0);
        int rows = 0;
        QVERIFY(addPasswordRows(run.path("var/lib/vexoDMS/main.db"), &rows));
        QCOMPARE(rows, Rows + 1);

        // The console gets the same lines; nothing reads them while the
        // client waits, so they must not fill a pipe.
        run.process().setStandardOutputFile(QProcess::nullDevice());
        run.start();
        QVERIFY(ServerRun::waitListening(port));
        WireTestClient client;
        QVERIFY(client.connectTo(port));
        const QString sid = VexoCore::Utils::getPwdHash(QString());
        client.send(VexoCore::DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", sid}});
        QVERIFY(client.waitForFn("auth_saAuth"));
        // The file is flushed every 2 s: wait until the sign-in's answer is in it.
        QTRY_VERIFY_WITH_TIMEOUT(logBytes(run).contains("auth_saAuth"), 20000);
        const qint64 before = logBytes(run).size();

        // A LIKE value that every login matches.
        const QJsonArray likeEveryLogin{QJsonObject{
            {"condition", "and"},
            {"expressions",
             QJsonArray{QJsonObject{
                 {"condition", "and"}, {"role", "login"}, {"operation", "like"}, {"value", "%a%"}}}}}};
        qint64 replyBytes = 0;
        for (int sent = 0; sent < Requests; sent += Batch)
        {
            QList<VexoCore::DTO> batch;
            for (int i = 0; i < Batch; ++i)
                batch << VexoCore::DTO{{"FN", "devicePassword_trGetList"},
                                       {"_receiver", QString::number(sent + i)},
                                       {"where", likeEveryLogin}};
            client.send(batch);
            for (int i = 0; i < Batch; ++i)
            {
                VexoCore::DTO answer;
                QVERIFY(client.waitForFn("devicePassword_saGetList", &answer, 60000));
                QVERIFY(answer.value("RES").toBool());
                QCOMPARE(answer.value("entries").toArray().size(), Rows);
                if (sent == 0 && i == 0)
                    replyBytes = VexoCore::WireFrame::arrayText(answer).size();
            }
            client.clearReceived();
        }
        QCOMPARE(run.stop(), 0);

        const QByteArray log = logBytes(run);
        const qint64 added = log.size() - before;
        qInfo("%d list replies of about %lld bytes each added %lld bytes to the log file", Requests,
              replyBytes, added);
        QVERIFY2(added < Requests * BytesPerRequest, qPrintable(QString::number(added)));

        // Every answer's line: its action first, then its keys with the
        // rows named by their count, bytes written and frame sizes.
        const QRegularExpression send(
            R"(SEND '\d+' to 'admin' \(IP='[^']+', port='\d+'\):\n'\[\{"FN":"devicePassword_saGetList","RES":true,)"
            R"("_receiver":"\d+","entries":"<(\d+) rows>"\}\]'\. SZ:'(\d+)'\.\.\n)"
            R"(Size compressed:(\d+) decompressed:(\d+)\.\n)");
        int lines = 0;
        auto it = send.globalMatch(QString::fromUtf8(log));
        while (it.hasNext())
        {
            const auto m = it.next();
            QCOMPARE(m.captured(1).toInt(), Rows);
            QCOMPARE(m.captured(2), m.captured(3));
            QVERIFY(m.captured(4).toLongLong() > VexoCore::WireFrame::LogTextLimit * 4);
            ++lines;
        }
        QCOMPARE(lines, Requests);
        // The requests' RECEIVE lines show the LIKE values as they are.
        QVERIFY(log.contains(R"("operation":"like","role":"login","value":"%a%")"));
        QVERIFY(!log.contains("cam-secret-"));
        QVERIFY(!log.contains(sid.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestLogBound)
#include "tst_logBound.moc"
