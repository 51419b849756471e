// The media server's log file stays bounded under long list replies: each
// SEND/RECEIVE line carries its action, sizes and the start of the masked
// message text, cut after 512 bytes (a list answer names its row count in
// place of its rows); no secret reaches the file.
#include "FreePort.h"
#include "ServerRun.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>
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
        run.writeSettings({{"log/maxFileBytes", Cap}});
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

    void thousandLongListRepliesAddABoundedAmount()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings({{"server/port", port}});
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
