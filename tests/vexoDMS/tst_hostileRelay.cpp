// The media server against guessers with many origins and against floods of
// its relay road, in the program: guesses of one sign from many relay signs
// and from many networks of one /48 while the owner's known places sign in,
// the failures of a guessed sign in the log under decoys, a flood of
// envelopes without the key while a keyed user works, frames that unpack
// into far more than they carry at about 1 MB/s while a signed-in user
// works, a relayed frame past the bound of its text, and a hundred key holders flooding while another
// remote user works, and a key holder with thousands of relay signs.
#include "FakeRelayServer.h"
#include "NetNamespace.h"
#include "RelayRemoteClient.h"
#include "ServerOnFakeRelay.h"
#include "ServerProbes.h"
#include "ServerRun.h"
#include "SignInPace.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QtTest>

#include <QJsonArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

using VexoCore::DTO;

// The server stops on SIGTERM with exit code 0 within the stop's bound; a
// failure says where it stood (its threads' waits and backtraces while it
// still runs, how it ended otherwise) and the last lines of its logs.
#define STOPS_CLEANLY(run)                                                                                   \
    do                                                                                                       \
    {                                                                                                        \
        const int stopped = (run).stop();                                                                    \
        VERIFY_TOLD(                                                                                         \
            stopped == 0,                                                                                    \
            QString("the stop gave %1\n%2\n%3").arg(stopped).arg((run).processStory(), (run).logTails(30))); \
    } while (false)

namespace
{
const QString RelayKey = "Key12345";
const QString ServerSign = "server-sign";
const QString AdminPassword = "admin secret";

// The program signed in at the fake relay under ServerSign; admin's
// password AdminPassword, user2's "long enough".
bool startWithRelay(ServerRun& run, FakeRelayServer& relay, quint16& port, const QVariantMap& settings)
{
    return run.startQuietOnFreePort(port) && run.stop() == 0 &&
           setPassword(run.path("var/lib/vexoDMS/main.db"), "user2", "long enough") &&
           setPassword(run.path("var/lib/vexoDMS/main.db"), "admin", AdminPassword) &&
           startOnFakeRelay(run, relay, port, ServerSign, RelayKey, settings);
}

// Text that compresses no better than a photo's Base64 (about 4:3); the
// same every run.
QString incompressibleText(int size)
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QRandomGenerator generator(20261216);
    QString text(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        text[i] = QLatin1Char(Alphabet[generator.bounded(64)]);
    return text;
}

// A frame of envelopes from sender, each with a wrong key written with an
// escape (\u0001) and a list of ids small values of its own: nearly
// textBytes of text, unpacked from between 40 and 64 times less (just within
// the link's bound), each envelope a scan and a key compared escape by
// escape (with 16 ids a frame of 1 MiB stays within the bound on values).
QByteArray wrongKeyFrameWithinTheBound(const QString& sender, int textBytes, int ids_,
                                       QRandomGenerator& generator)
{
    QString wrongKey = VexoCore::Utils::getPwdHash("Key99999");
    wrongKey[64] = QChar(1);
    QJsonArray envelopes;
    for (int size = 0; size < textBytes - 1024;)
    {
        QJsonArray ids;
        for (int i = 0; i < ids_; ++i)
            ids.append(i < 2 ? int(generator.bounded(1000)) : 0);
        QJsonObject envelope =
            FakeRelayServer::envelope(sender, "Key99999", DTO{{"FN", "device_trGetList"}, {"ids", ids}});
        envelope.insert("key", wrongKey);
        size += int(QJsonDocument(envelope).toJson(QJsonDocument::Compact).size()) + 1;
        envelopes.append(envelope);
    }
    return FakeRelayServer::frame(envelopes);
}

// The inner answers the server sent through the relay to senders whose
// relay sign starts with prefix, by inner "FN" (a try-later answer as
// "try later").
QMap<QString, int> relayedAnswers(const FakeRelayServer& relay, const QString& prefix)
{
    QMap<QString, int> answers;
    for (const QJsonObject& m : relay.messagesWithFn("tcpRelay_trRequest"))
    {
        if (!m.value("remoteSign").toString().startsWith(prefix))
            continue;
        const QJsonObject inner = m.value("wrappedMessage").toObject();
        const bool later =
            inner.value("FN").toString() == "auth_saAuth" && inner.value("ERRCODE").toInt() == 4000;
        ++answers[later ? QString("try later") : inner.value("FN").toString()];
    }
    return answers;
}

// A remote user of the relay, keyed, who asks for the device list as user2
// (password "long enough"), each request tagged, and notes when each answer
// comes, on a clock of the test's. Lives on the test's thread.
class TimedRemoteUser : public RelayRemoteClient
{
public:
    void request(const QString& tag, qint64 now)
    {
        m_sentAt.insert(tag, now);
        send(ServerSign, VexoCore::Utils::getPwdHash(RelayKey),
             DTO{{"FN", "device_trGetList"},
                 {"_receiver", tag},
                 {"sign", "user2"},
                 {"pwd", VexoCore::Utils::getPwdHash("long enough")}});
    }

    // Notes the answers that came since the last call as come at now.
    void noteAnswers(qint64 now)
    {
        const QList<DTO> messages = wire.messages();
        for (; m_seen < messages.size(); ++m_seen)
        {
            const QJsonObject inner = messages.at(m_seen).value("wrappedMessage").toObject();
            if (inner.value("FN").toString() == "device_saGetList" &&
                !m_answeredAt.contains(inner.value("_receiver").toString()))
                m_answeredAt.insert(inner.value("_receiver").toString(), now);
        }
    }

    bool answered(const QString& tag) const { return m_answeredAt.contains(tag); }

    // Waits until every tag is answered or timeoutMs has passed, noting the
    // answers by the clock.
    void waitAnswered(const QStringList& tags, qint64 timeoutMs, const QElapsedTimer& clock)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() &&
               !std::all_of(tags.begin(), tags.end(), [&](const QString& t) { return answered(t); }))
        {
            QTest::qWait(50);
            noteAnswers(clock.elapsed());
        }
    }

    // Each tag's wait for its answer in ms (-1: none came), and in longest
    // the longest wait (the largest number when one did not come).
    QStringList waits(const QStringList& tags, qint64& longest) const
    {
        QStringList all;
        longest = 0;
        for (const QString& tag : tags)
        {
            const qint64 waited = answered(tag) ? m_answeredAt.value(tag) - m_sentAt.value(tag) : -1;
            all << QString::number(waited);
            longest = waited < 0 ? std::numeric_limits<qint64>::max() : std::max(longest, waited);
        }
        return all;
    }

private:
    QHash<QString, qint64> m_sentAt;
    QHash<QString, qint64> m_answeredAt;
    int m_seen = 0;
};

} // namespace

class TestHostileRelay : public QObject
{
    Q_OBJECT

private slots:
    // A guesser of "admin" with a new origin for every few guesses: relay
    // signs (the relay hands one to every free sign-up) or /64 networks of
    // one /48. The sign's guesses from places it was never signed in from
    // count together, so together they are checked no faster than from one
    // address; meanwhile the owner, from a relay sign and from an address
    // that signed in before, signs in within 2 s every time.
    void guessesOfOneSignAreSlowedWhateverTheirOrigins_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::newRow("a new relay sign for each guess") << true;
        QTest::newRow("a /64 of one /48 for each guess") << false;
    }
    void guessesOfOneSignAreSlowedWhateverTheirOrigins()
    {
        QFETCH(bool, relayed);
        constexpr int Free = 3;
        constexpr qint64 FirstMs = 1000;
        constexpr qint64 MaxMs = 2000;
        constexpr int Networks = 16;
        constexpr int PerRound = 4;
        constexpr qint64 GuessingMs = 10000;
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        QVERIFY2(ns.addInnerAddresses60(Networks), qPrintable(ns.error()));
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port,
                                   {{"server/signInFreeAttempts", Free},
                                    {"server/signInFirstDelayMs", FirstMs},
                                    {"server/signInMaxDelayMs", MaxMs}}),
                    run.standardError());
        const int serverLink = relay.indexOfSign(ServerSign);
        RelayRemoteClient owner;
        QVERIFY(owner.signIn(relay, "owner-relay"));
        const QString right = VexoCore::Utils::getPwdHash(AdminPassword);
        const QString wrong = VexoCore::Utils::getPwdHash("a guess");
        const auto ownerRelayed = [&](int round)
        {
            const QString tag = QString("owner-%1").arg(round);
            DTO inner;
            return owner.askTagged(
                       ServerSign, VexoCore::Utils::getPwdHash(RelayKey),
                       DTO{{"FN", "device_trGetList"}, {"_receiver", tag}, {"sign", "admin"}, {"pwd", right}},
                       &inner, 10000)
                       ? inner.value("FN").toString()
                       : QString("none");
        };
        // The owner's places: a relay sign and an address, each signed in once.
        QCOMPARE(ownerRelayed(-1), QString("device_saGetList"));
        qint64 took = 0;
        {
            WireTestClient first;
            QCOMPARE(first.signInOnSocket(ns.connectFrom(ns.innerAddress(), ns.hostAddress(), port), "admin",
                                          AdminPassword, &took),
                     QString("auth_saAuth taken"));
        }

        QElapsedTimer guessing;
        guessing.start();
        int sent = 0;
        std::vector<std::unique_ptr<WireTestClient>> guesses;
        for (int round = 0; guessing.elapsed() < GuessingMs; ++round)
        {
            for (int i = 0; i < PerRound; ++i, ++sent)
            {
                if (relayed)
                {
                    relay.send(FakeRelayServer::envelope(
                                   QString("guesser-%1").arg(sent), RelayKey,
                                   DTO{{"FN", "device_trGetList"}, {"sign", "admin"}, {"pwd", wrong}}),
                               serverLink);
                    continue;
                }
                auto client = std::make_unique<WireTestClient>();
                const int fd = ns.connectFrom(ns.innerAddress60(sent % Networks), ns.hostAddress6(), port);
                if (fd >= 0 && client->socket().setSocketDescriptor(fd))
                    client->send(DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", wrong}});
                guesses.push_back(std::move(client));
            }
            if (round % 4 == 0)
            {
                QCOMPARE(ownerRelayed(round), QString("device_saGetList"));
                WireTestClient known;
                const QString answer = known.signInOnSocket(
                    ns.connectFrom(ns.innerAddress(), ns.hostAddress(), port), "admin", AdminPassword, &took);
                qInfo("round %d: the owner's known address: %s after %lld ms", round, qPrintable(answer),
                      took);
                QCOMPARE(answer, QString("auth_saAuth taken"));
                QVERIFY2(took <= 2000, qPrintable(QString::number(took)));
            }
            QTest::qWait(250);
        }
        const qint64 elapsed = guessing.elapsed();
        int checked = 0;
        if (relayed)
        {
            QMap<QString, int> answers;
            QDeadlineTimer deadline(30000);
            while (!deadline.hasExpired())
            {
                answers = relayedAnswers(relay, "guesser-");
                int all = 0;
                for (int n : answers)
                    all += n;
                if (all >= sent)
                    break;
                QTest::qWait(100);
            }
            qInfo() << "the relayed guesses' answers:" << answers;
            checked = answers.value("auth_srKeyIsNotMatch");
        }
        else
        {
            for (const auto& client : guesses)
            {
                DTO answer;
                if (client->waitForMessage([](const DTO& m)
                                           { return m.value("FN").toString().startsWith("auth_sa"); },
                                           &answer, 15000) &&
                    answer.value("FN").toString() == "auth_saFailed")
                    ++checked;
            }
        }
        const int allowed = checksOfOneOrigin(Free, FirstMs, MaxMs, elapsed, MaxMs);
        qInfo("%d guesses from %d origins in %lld ms: %d checked (one address: at most %d)", sent,
              relayed ? sent : Networks, elapsed, checked, allowed);
        QVERIFY2(checked <= allowed, qPrintable(QString::number(checked)));
        QVERIFY(checked >= Free);
        STOPS_CLEANLY(run);
        // The lines that say attempts begin to wait are a few, not one or two per origin.
        const int waitLines = countIn(run, " wait before their check");
        QVERIFY2(waitLines <= 16, qPrintable(QString::number(waitLines)));
    }

    // Decoys from many addresses fill the log budget of peers not signed in
    // with failed sign-ins of signs of their own, then a guesser tries 19
    // wrong passwords of "admin" from one address: the minute's summary of
    // failures names "admin" first, with each of its failures and the
    // guesser's address.
    void failuresOfAGuessedSignAreLoggedUnderDecoys()
    {
        constexpr int Decoys = 16;
        constexpr int DecoyFailures = 6;
        constexpr int Guesses = 19;
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        QVERIFY2(ns.addInnerAddresses(Decoys + 1), qPrintable(ns.error()));
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        // Free attempts enough for every guess: none waits.
        VERIFY_TOLD(startWithRelay(run, relay, port, {{"server/signInFreeAttempts", 64}}),
                    run.standardError());
        const QString wrong = VexoCore::Utils::getPwdHash("a guess");
        const auto failOnce = [&](const QHostAddress& from, const QString& sign)
        {
            WireTestClient client;
            qint64 took = 0;
            const QString answer =
                client.signInOnSocket(ns.connectFrom(from, ns.hostAddress(), port), sign, "a guess", &took);
            if (answer != "auth_saFailed")
                qWarning() << "a guess answered" << answer;
            // The server ends the connection after its answer: the next one
            // finds the address's connections free.
            if (client.socket().state() != QAbstractSocket::UnconnectedState)
                client.socket().waitForDisconnected(10000);
            return answer == "auth_saFailed";
        };
        std::vector<std::unique_ptr<WireTestClient>> decoys;
        for (int round = 0; round < DecoyFailures; ++round)
        {
            for (int d = 0; d < Decoys; ++d)
            {
                auto client = std::make_unique<WireTestClient>();
                const int fd = ns.connectFrom(ns.innerAddress(1 + d), ns.hostAddress(), port);
                if (fd >= 0 && client->socket().setSocketDescriptor(fd))
                    client->send(DTO{{"FN", "auth_trAuth"},
                                     {"sign", QString("decoy-%1-%2").arg(d).arg(round)},
                                     {"SID", wrong}});
                decoys.push_back(std::move(client));
            }
            for (const auto& client : decoys)
                if (client->waitForFn("auth_saFailed", nullptr, 10000) &&
                    client->socket().state() != QAbstractSocket::UnconnectedState)
                    client->socket().waitForDisconnected(10000);
            decoys.clear();
        }
        const QHostAddress guesser = ns.innerAddress(0);
        int failed = 0;
        for (int i = 0; i < Guesses; ++i)
            failed += failOnce(guesser, "admin") ? 1 : 0;
        QCOMPARE(failed, Guesses);
        const QByteArray oneByOne = "Failed to checkSignAndPass(). sign: 'admin'";
        qInfo("failures of 'admin' logged one by one: %d of %d", countIn(run, oneByOne), Guesses);

        // The summary comes with the next peer once its minute is over.
        const QByteArray summaryHead = "Sign-in failures in the minute from";
        QDeadlineTimer deadline(150000);
        while (!logBytes(run).contains(summaryHead) && !deadline.hasExpired())
        {
            const int fd = ns.connectFrom(ns.innerAddress(1), ns.hostAddress(), port);
            if (fd >= 0)
                ::close(fd);
            QTest::qWait(500);
        }
        STOPS_CLEANLY(run);
        QString summary;
        for (const QString& line : run.mainLogLines())
            if (line.contains(QString::fromLatin1(summaryHead)))
                summary += line;
        qInfo("%s", qPrintable(summary));
        const QString expected =
            QString(" in all; sign 'admin' %1 times, from %2 (%1); ").arg(Guesses).arg(guesser.toString());
        QVERIFY2(summary.contains(expected), qPrintable(summary));
    }

    // Relay signs without the key flood the road while a remote user with
    // the key, signed in, sends a request every second: each is answered
    // within 2 s, and the flood is dropped and counted. The floods:
    // envelopes that compress to a few bytes each (each with two small
    // values of its own, so that the frame unpacks into less than the 64
    // times its size that the link allows), at a steady 300,000 a second
    // (more than the link could inflate and parse one by one); the same with
    // an escape in each wrong key (compared escape by escape, never parsed);
    // frames of one envelope that unpacks into nearly 1 MiB from 20 KB, 200
    // a second from 16 relay signs (unpacked and scanned, never parsed, not
    // even for their RECEIVE lines); and frames of one envelope that unpacks
    // into nearly 24 MiB from 24 KB, 40 a second (refused before they are
    // unpacked). The flood never runs more than a few frames
    // ahead of what the link has read: the user's requests travel the same
    // connection, behind whatever it holds, so a flood the machine cannot
    // even carry to the link would measure the machine, not the link's
    // dropping.
    void wrongKeyFloodLeavesKeyedRequestsServed_data()
    {
        QTest::addColumn<int>("perFrame");
        QTest::addColumn<int>("padding");
        // Of which as little compressible as a photo's Base64.
        QTest::addColumn<int>("incompressible");
        QTest::addColumn<bool>("escapedKey");
        QTest::addColumn<int>("perSecond");
        QTest::addColumn<QByteArray>("counted");
        const QByteArray wrongKeys = "relayed requests with a wrong key dropped";
        QTest::newRow("small envelopes") << 1000 << 0 << 0 << false << 300000 << wrongKeys;
        QTest::newRow("small envelopes, an escape in each key")
            << 1000 << 0 << 0 << true << 300000 << wrongKeys;
        QTest::newRow("an envelope of 1 MiB in 20 KB a frame")
            << 1 << (1024 * 1024 - 4096) << 24000 << false << 200 << wrongKeys;
        QTest::newRow("an envelope of 24 MiB in 24 KB a frame")
            << 1 << (VexoCore::WireFrame::ReceiveLimitAfterAuth - 65536) << 0 << false << 40
            << QByteArray("Received frame refused whole, the connection stays: it would unpack into");
    }
    void wrongKeyFloodLeavesKeyedRequestsServed()
    {
        QFETCH(int, perFrame);
        QFETCH(int, padding);
        QFETCH(int, incompressible);
        QFETCH(bool, escapedKey);
        QFETCH(int, perSecond);
        QFETCH(QByteArray, counted);
        constexpr int IdsPerRequest = 40;
        constexpr int Senders = 16;
        constexpr qint64 FloodMs = 12000;
        constexpr qint64 AnswerMs = 2000;
        constexpr int MaxAhead = 32; // frames
        // The frames, made before the server starts (the relay's answers to
        // the link's pings wait while this thread works): requests each with
        // a list of small values, as costly to parse as the frame's bound on
        // values lets them be.
        QRandomGenerator generator(20261217);
        // A wrong key's hash with a control character in its middle, which
        // the relay writes as an escape (\u0001).
        QString wrongKey = VexoCore::Utils::getPwdHash("Key99999");
        if (escapedKey)
            wrongKey[64] = QChar(1);
        std::vector<QByteArray> frames;
        for (int s = 0; s < (perFrame == 1 ? Senders : 1); ++s)
        {
            QJsonArray envelopes;
            for (int i = 0; i < perFrame; ++i)
            {
                QJsonArray ids;
                for (int n = 0; n < IdsPerRequest; ++n)
                    ids.append(n < 2 && perFrame > 1 ? int(generator.bounded(1000)) : 0);
                DTO request{{"FN", "device_trGetList"}, {"ids", ids}};
                if (padding > 0)
                    request.insert("padding", incompressibleText(incompressible) +
                                                  QString(padding - incompressible, 'a'));
                QJsonObject envelope = FakeRelayServer::envelope(
                    QString("nokey-%1").arg(perFrame == 1 ? s : i % 4), "Key99999", request);
                envelope.insert("key", wrongKey);
                envelopes.append(envelope);
            }
            frames.push_back(FakeRelayServer::frame(envelopes));
        }
        if (escapedKey)
            QVERIFY(qUncompress(frames.front().chopped(7)).contains("\\u0001"));
        // The frames to be unpacked stay within the ratio the link allows.
        const qint64 ratio = VexoCore::WireFrame::declaredLength(frames.front()) / frames.front().size();
        qInfo("%lld times its size on the wire", ratio);
        QVERIFY(counted.startsWith("Received frame refused") ? ratio > 64 : ratio < 64);
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port, {}), run.standardError());
        const int serverLink = relay.indexOfSign(ServerSign);
        const int linksBefore = relay.acceptedCount();
        TimedRemoteUser user;
        QVERIFY(user.signIn(relay, "remote-user"));
        user.request("warm-up", 0);
        QTRY_VERIFY_WITH_TIMEOUT((user.noteAnswers(0), user.answered("warm-up")), 15000);

        const int PerFrame = perFrame;
        const int PerSecond = perSecond;
        const QByteArray& frame = frames.front();
        QElapsedTimer flooding;
        flooding.start();
        qint64 sentFrames = 0;
        qint64 offered = 0; // frames due, sent or not
        QStringList sent;
        while (flooding.elapsed() < FloodMs && relay.acceptedCount() == linksBefore + 1)
        {
            const qint64 now = flooding.elapsed();
            // The frames due by now while the link keeps up; those it could
            // not take are not made up for later.
            const qint64 due = now * PerSecond / PerFrame / 1000;
            if (offered < due)
            {
                qint64 room = (MaxAhead * frame.size() - relay.unreadBy(serverLink)) / frame.size();
                for (; offered < due; ++offered)
                    if (room-- > 0)
                    {
                        relay.writeRaw(frames[std::size_t(sentFrames % qint64(frames.size()))], serverLink);
                        ++sentFrames;
                    }
            }
            if (now >= 1000 * (sent.size() + 1) && now + AnswerMs < FloodMs)
            {
                sent << QString("user-%1").arg(sent.size());
                user.request(sent.last(), now);
            }
            user.noteAnswers(now);
            QTest::qWait(10);
        }
        qInfo("%lld frames of %d wrong-key envelopes (%d bytes each; %lld more the link could not take) in "
              "%lld ms; %d requests of the user",
              sentFrames, PerFrame, int(frame.size()), offered - sentFrames, flooding.elapsed(),
              int(sent.size()));
        QCOMPARE(relay.acceptedCount(), linksBefore + 1);
        QVERIFY(sent.size() >= 8);
        user.waitAnswered(sent, 60000, flooding);
        qint64 longest = 0;
        const QStringList waits = user.waits(sent, longest);
        qInfo("the user's waits in ms: %s", qPrintable(waits.join(", ")));
        QVERIFY2(longest <= AnswerMs, qPrintable(waits.join(", ")));
        QCOMPARE(relay.acceptedCount(), linksBefore + 1);
        STOPS_CLEANLY(run);
        QVERIFY(countIn(run, counted) >= 1);
    }

    // One relay sign sends frames that unpack into far more than they take
    // on the wire, each into less than 1 MiB, at about 1 MB/s, while a
    // remote user signed in before sends a request every second: each is
    // answered within 2 s and the link stays. Past the bound of the ratio,
    // the frames are refused before they are unpacked: one envelope holding
    // a string of nearly 1 MiB of one character (about 800 times its size
    // on the wire), thousands of like envelopes with an escape in each wrong
    // key (about 240 times), each of which would cost a scan, and one keyed
    // request with user2's password holding such a string, which would be
    // parsed. Just within it they are unpacked while the link keeps up:
    // keyed requests of the sign, which names no user and so never signs
    // in, are refused, envelopes without the key are dropped and counted;
    // the same from 64 relay signs without the key, a frame of each in
    // turn. The flood keeps its pace whatever the link reads, up to a
    // backlog of several seconds of it: a link that spends more on the
    // frames than their sender spends on sending them falls behind, and
    // then drops them unread (counted) rather than keep the user's
    // requests behind them.
    void highRatioFramesAtAMegabyteASecondLeaveTheUserServed_data()
    {
        QTest::addColumn<bool>("pastTheBound");
        // 1: one relay sign signed in with user2's password; more: as many
        // relay signs without the key, never signed in.
        QTest::addColumn<int>("senders");
        // The one relay sign signs in with admin's password first, and each
        // of its frames is a request of admin's with the key.
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("past the bound") << true << 1 << false;
        QTest::newRow("just within the bound") << false << 1 << false;
        QTest::newRow("just within the bound, 64 relay signs without the key") << false << 64 << false;
        QTest::newRow("just within the bound, a relay sign signed in as another user") << false << 1 << true;
    }
    void highRatioFramesAtAMegabyteASecondLeaveTheUserServed()
    {
        QFETCH(bool, pastTheBound);
        QFETCH(int, senders);
        QFETCH(bool, signedIn);
        constexpr qint64 BytesPerSecond = 1000 * 1000;
        constexpr qint64 FloodMs = 8000;
        constexpr qint64 AnswerMs = 2000;
        constexpr qint64 MaxBacklog = 6 * BytesPerSecond;
        constexpr int TextBelow = 1024 * 1024 - 2048;
        const QString user2 = VexoCore::Utils::getPwdHash("long enough");
        QString wrongKey = VexoCore::Utils::getPwdHash("Key99999");
        wrongKey[64] = QChar(1);
        const auto wrongKeyed = [&](const DTO& request)
        {
            QJsonObject envelope = FakeRelayServer::envelope("flooder", "Key99999", request);
            envelope.insert("key", wrongKey);
            return envelope;
        };
        // Text as little compressible as a photo's Base64, then one
        // character repeated: the mix sets the ratio.
        const auto padding = [](int incompressible)
        { return incompressibleText(incompressible) + QString(TextBelow - 1024 - incompressible, 'a'); };
        std::vector<QByteArray> frames;
        if (pastTheBound)
        {
            frames.push_back(
                FakeRelayServer::frame(wrongKeyed(DTO{{"FN", "device_trGetList"}, {"padding", padding(0)}})));
            const QJsonObject envelope = wrongKeyed(DTO{{"FN", "device_trGetList"}});
            const int each = int(QJsonDocument(envelope).toJson(QJsonDocument::Compact).size()) + 1;
            QJsonArray envelopes;
            for (int i = 0; i < TextBelow / each; ++i)
                envelopes.append(envelope);
            frames.push_back(FakeRelayServer::frame(envelopes));
            // Most of the bytes in the costliest kind.
            const QByteArray keyed = FakeRelayServer::frame(FakeRelayServer::envelope(
                "flooder", RelayKey,
                DTO{{"FN", "device_trGetList"}, {"sign", "user2"}, {"pwd", user2}, {"padding", padding(0)}}));
            frames.insert(frames.end(), 4, keyed);
        }
        else if (signedIn)
        {
            frames.push_back(FakeRelayServer::frame(
                FakeRelayServer::envelope("flooder", RelayKey,
                                          DTO{{"FN", "device_trGetList"},
                                              {"sign", "admin"},
                                              {"pwd", VexoCore::Utils::getPwdHash(AdminPassword)},
                                              {"padding", padding(20000)}})));
        }
        else if (senders == 1)
        {
            // Keyed requests that name no user: the sign never signs in.
            frames.push_back(
                FakeRelayServer::frame(FakeRelayServer::envelope("flooder", RelayKey,
                                                                 DTO{{"FN", "device_trGetList"},
                                                                     {"sign", "nobody"},
                                                                     {"pwd", user2},
                                                                     {"padding", padding(20000)}})));
            QRandomGenerator generator(20261217);
            frames.push_back(wrongKeyFrameWithinTheBound("flooder", TextBelow, 40, generator));
        }
        else
        {
            // A frame of each sign in turn.
            QRandomGenerator generator(20261217);
            for (int s = 0; s < senders; ++s)
                frames.push_back(
                    wrongKeyFrameWithinTheBound(QString("nokey-%1").arg(s), TextBelow, 16, generator));
        }
        qint64 cycle = 0;
        for (std::size_t i = 0; i < frames.size(); ++i)
        {
            const QByteArray& frame = frames[i];
            cycle += frame.size();
            if (i > 0 && frame == frames[i - 1])
                continue;
            const qint64 text = qUncompress(frame.chopped(7)).size();
            const qint64 ratio = text / frame.size();
            qInfo("%lld bytes of text in a frame of %d bytes (%lld times)", text, int(frame.size()), ratio);
            QVERIFY(text < 1024 * 1024);
            QVERIFY(pastTheBound ? ratio >= 200 : ratio >= 40 && ratio < 64);
        }

        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port, {}), run.standardError());
        const int serverLink = relay.indexOfSign(ServerSign);
        const int linksBefore = relay.acceptedCount();
        TimedRemoteUser user;
        QVERIFY(user.signIn(relay, "remote-user"));
        user.request("warm-up", 0);
        QTRY_VERIFY_WITH_TIMEOUT((user.noteAnswers(0), user.answered("warm-up")), 15000);
        if (signedIn)
        {
            relay.writeRaw(FakeRelayServer::frame(FakeRelayServer::envelope(
                               "flooder", RelayKey,
                               DTO{{"FN", "device_trGetList"},
                                   {"sign", "admin"},
                                   {"pwd", VexoCore::Utils::getPwdHash(AdminPassword)}})),
                           serverLink);
            QTRY_COMPARE_WITH_TIMEOUT(relayedAnswers(relay, "flooder").value("device_saGetList"), 1, 15000);
        }

        QElapsedTimer flooding;
        flooding.start();
        qint64 sentBytes = 0;
        qint64 offered = 0; // bytes of the frames due, sent or not
        std::size_t next = 0;
        QStringList sent;
        while (flooding.elapsed() < FloodMs && relay.acceptedCount() == linksBefore + 1)
        {
            const qint64 now = flooding.elapsed();
            // The frames due by now; those past the backlog are not made up
            // for later.
            if (offered < now * BytesPerSecond / 1000)
            {
                qint64 room = MaxBacklog - relay.unreadBy(serverLink);
                for (; offered < now * BytesPerSecond / 1000; next = (next + 1) % frames.size())
                {
                    const QByteArray& frame = frames[next];
                    offered += frame.size();
                    if (room >= frame.size())
                    {
                        relay.writeRaw(frame, serverLink);
                        sentBytes += frame.size();
                        room -= frame.size();
                    }
                }
            }
            if (now >= 1000 * (sent.size() + 1) && now + AnswerMs < FloodMs)
            {
                sent << QString("user-%1").arg(sent.size());
                user.request(sent.last(), now);
            }
            user.noteAnswers(now);
            QTest::qWait(10);
        }
        qInfo("%lld bytes of frames (%lld more past the backlog) in %lld ms; %d requests of the user",
              sentBytes, offered - sentBytes, flooding.elapsed(), int(sent.size()));
        QCOMPARE(relay.acceptedCount(), linksBefore + 1);
        QVERIFY(sent.size() >= 5);
        // About 1 MB/s went out, every kind of frame many times.
        QVERIFY2(sentBytes >= FloodMs * BytesPerSecond / 1000 / 2, qPrintable(QString::number(sentBytes)));
        QVERIFY(sentBytes >= (senders == 1 ? 20 : 3) * cycle);
        user.waitAnswered(sent, 60000, flooding);
        qint64 longest = 0;
        const QStringList waits = user.waits(sent, longest);
        qInfo("the user's waits in ms: %s", qPrintable(waits.join(", ")));
        QVERIFY2(longest <= AnswerMs, qPrintable(waits.join(", ")));
        QCOMPARE(relay.acceptedCount(), linksBefore + 1);
        const QMap<QString, int> flooderAnswers = relayedAnswers(relay, "flooder");
        qInfo() << "the flooder's answers:" << flooderAnswers;
        const int flooderServed = flooderAnswers.value("device_saGetList");
        STOPS_CLEANLY(run);
        const int refused =
            countIn(run, "Received frame refused whole, the connection stays: it would unpack into");
        if (pastTheBound)
        {
            QVERIFY(refused >= 1);
            QCOMPARE(flooderServed, 0);
            return;
        }
        QCOMPARE(refused, 0);
        if (signedIn)
        {
            // Served in its share beside the user.
            QVERIFY(flooderServed > 1);
            return;
        }
        // Looked through and dropped for their key, or (where the link fell
        // behind) dropped unread: counted either way.
        const int wrongKeys = countIn(run, "relayed requests with a wrong key dropped");
        const int unread = countIn(run, "relayed frames dropped unread");
        qInfo("summary lines: %d of wrong keys, %d of frames dropped unread", wrongKeys, unread);
        QVERIFY(wrongKeys + unread >= 1);
        // Its keyed requests were looked at and refused while the link kept
        // up (its wrong-key envelopes are not answered past a few).
        QCOMPARE(flooderServed, 0);
        if (senders == 1)
            QVERIFY(flooderAnswers.value("auth_srKeyIsNotMatch") > 0);
    }

    // A burst of frames just within the bound that would take the link
    // seconds to look through, written at once: from 64 relay signs without
    // the key, with a request of a relay sign with the key that never
    // signed in and one of a signed-in relay sign every 50 frames; once the
    // link has taken them from the relay, a request of the signed-in remote
    // user. The link, fallen behind, drops
    // the frames of the signs not signed in unread (counted), runs every
    // request of the signed-in sign, and answers the user within 2 s.
    void aBurstTheLinkCannotKeepUpWithGivesWayToSignedInSigns()
    {
        constexpr int Signs = 64;
        constexpr int Frames = 2000;
        constexpr int Every = 50;
        constexpr int TextBytes = 1024 * 1024 - 2048;
        constexpr qint64 AnswerMs = 2000;
        const QString user2 = VexoCore::Utils::getPwdHash("long enough");
        QRandomGenerator generator(20261218);
        std::vector<QByteArray> flood;
        for (int s = 0; s < Signs; ++s)
            flood.push_back(
                wrongKeyFrameWithinTheBound(QString("nokey-%1").arg(s), TextBytes, 16, generator));
        const auto keyed = [&](const QString& sign, const QString& tag)
        {
            return FakeRelayServer::frame(FakeRelayServer::envelope(
                sign, RelayKey,
                DTO{{"FN", "device_trGetList"}, {"_receiver", tag}, {"sign", "user2"}, {"pwd", user2}}));
        };

        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port, {}), run.standardError());
        const int serverLink = relay.indexOfSign(ServerSign);
        const int linksBefore = relay.acceptedCount();
        TimedRemoteUser user;
        QVERIFY(user.signIn(relay, "remote-user"));
        user.request("warm-up", 0);
        QTRY_VERIFY_WITH_TIMEOUT((user.noteAnswers(0), user.answered("warm-up")), 15000);
        // Another relay sign signs in (its answers go nowhere at this relay).
        relay.writeRaw(keyed("signed-peer", "warm-up"), serverLink);
        QTRY_COMPARE_WITH_TIMEOUT(relayedAnswers(relay, "signed-peer").value("device_saGetList"), 1, 15000);

        QElapsedTimer clock;
        clock.start();
        int signedPeerRequests = 0;
        int newcomers = 0;
        qint64 bytes = 0;
        for (int f = 0; f < Frames; ++f)
        {
            QByteArray frame = flood[std::size_t(f % Signs)];
            if (f % Every == 0)
                frame += keyed("signed-peer", QString("signed-%1").arg(signedPeerRequests++));
            if (f % Every == Every / 2)
                frame += keyed(QString("newcomer-%1").arg(newcomers++), "newcomer");
            bytes += frame.size();
            relay.writeRaw(frame, serverLink);
        }
        // The burst is with the link, not in this process's buffers: what
        // is measured is the link's turn, not how fast this machine carries
        // bytes.
        QTRY_VERIFY_WITH_TIMEOUT(relay.unreadBy(serverLink) < 1024 * 1024, 120000);
        qInfo("%d frames (%lld bytes) written and taken in %lld ms", Frames, bytes, clock.elapsed());
        user.request("user-0", clock.elapsed());
        user.waitAnswered({"user-0"}, 60000, clock);
        qint64 longest = 0;
        const QStringList waits = user.waits({"user-0"}, longest);
        qInfo("the user's wait in ms: %s", qPrintable(waits.join(", ")));
        QVERIFY2(longest <= AnswerMs, qPrintable(waits.join(", ")));
        // Every request of the signed-in sign runs, behind or not.
        QTRY_COMPARE_WITH_TIMEOUT(relayedAnswers(relay, "signed-peer").value("device_saGetList"),
                                  1 + signedPeerRequests, 60000);
        QCOMPARE(relay.acceptedCount(), linksBefore + 1);
        // The user is still served once the burst is over.
        user.request("user-1", clock.elapsed());
        user.waitAnswered({"user-1"}, 60000, clock);
        QVERIFY(user.answered("user-1"));
        // A newcomer's request that was looked at is answered one way or
        // another (run, told to try later, refused); those dropped unread
        // get nothing.
        const QMap<QString, int> newcomerAnswers = relayedAnswers(relay, "newcomer-");
        qInfo() << "the newcomers' answers:" << newcomerAnswers;
        int answeredNewcomers = 0;
        for (int n : newcomerAnswers)
            answeredNewcomers += n;
        QVERIFY(answeredNewcomers < newcomers);
        STOPS_CLEANLY(run);
        const QStringList lines = run.mainLogLines().filter("relayed frames dropped unread");
        qInfo("%s", qPrintable(lines.join("\n")));
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.join(" ").contains("'nokey-"));
    }

    // Keyed requests of a signed-in remote user in frames that unpack into
    // just under and just over 64 times their size on the wire: those under
    // are run, those over are refused whole unpacked (each logged), and the
    // request after each is answered.
    void inflationBoundHoldsAtItsEdge()
    {
        struct Case
        {
            const char* name;
            double ratio;
            bool served;
        };
        const Case cases[] = {{"60 times", 60.0, true},
                              {"63.5 times", 63.5, true},
                              {"64.6 times", 64.6, false},
                              {"66 times", 66.0, false},
                              {"70 times", 70.0, false}};
        const QString user2 = VexoCore::Utils::getPwdHash("long enough");
        // A request padded with text as little compressible as a photo's
        // Base64, then one character repeated: the run sets the ratio
        // (payload without the terminator, as the link measures it).
        const auto padded = [&](const QString& tag, int run)
        {
            return FakeRelayServer::frame(
                FakeRelayServer::envelope("remote-user", RelayKey,
                                          DTO{{"FN", "device_trGetList"},
                                              {"_receiver", tag},
                                              {"sign", "user2"},
                                              {"pwd", user2},
                                              {"padding", incompressibleText(2000) + QString(run, 'a')}}));
        };
        const auto ratioOf = [](const QByteArray& frame)
        { return double(VexoCore::WireFrame::declaredLength(frame)) / double(frame.size() - 7); };
        std::vector<QByteArray> frames;
        for (const Case& c : cases)
        {
            int run = 0;
            QByteArray frame = padded(c.name, run);
            for (int i = 0; i < 30 && std::abs(ratioOf(frame) - c.ratio) > 0.2; ++i)
            {
                run = std::max(0, run + int(c.ratio * (frame.size() - 7) -
                                            double(VexoCore::WireFrame::declaredLength(frame))));
                frame = padded(c.name, run);
            }
            qInfo("%s: %.2f times (%lld bytes from %d)", c.name, ratioOf(frame),
                  VexoCore::WireFrame::declaredLength(frame), int(frame.size() - 7));
            QVERIFY(c.served ? ratioOf(frame) < 64 && ratioOf(frame) >= 59 : ratioOf(frame) > 64.3);
            QVERIFY(ratioOf(frame) <= 70.2);
            frames.push_back(frame);
        }

        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port, {}), run.standardError());
        const int serverLink = relay.indexOfSign(ServerSign);
        TimedRemoteUser user;
        QVERIFY(user.signIn(relay, "remote-user"));
        user.request("warm-up", 0);
        QTRY_VERIFY_WITH_TIMEOUT((user.noteAnswers(0), user.answered("warm-up")), 15000);
        QElapsedTimer clock;
        clock.start();
        int refusals = 0;
        for (std::size_t i = 0; i < frames.size(); ++i)
        {
            relay.writeRaw(frames[i], serverLink);
            const QString after = QString("after %1").arg(cases[i].name);
            user.request(after, clock.elapsed());
            user.waitAnswered({after}, 30000, clock);
            QVERIFY2(user.answered(after), qPrintable(after));
            // The user's requests run in order: the padded one is done with.
            QVERIFY2(user.answered(cases[i].name) == cases[i].served, cases[i].name);
            refusals += cases[i].served ? 0 : 1;
        }
        STOPS_CLEANLY(run);
        QCOMPARE(countIn(run, "Received frame refused whole, the connection stays: it would unpack into"),
                 refusals);
        QCOMPARE(countIn(run, "more than 64 times its"), refusals);
    }

    // One relayed frame unpacks into at most the text of the largest direct
    // request: a keyed request whose frame holds more is refused whole and
    // not run, the link stays, and the user's next request is answered.
    void relayedFrameUnpacksIntoBoundedText()
    {
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port, {}), run.standardError());
        const int serverLink = relay.indexOfSign(ServerSign);
        const int linksBefore = relay.acceptedCount();
        RelayRemoteClient user;
        QVERIFY(user.signIn(relay, "remote-user"));
        const QString user2 = VexoCore::Utils::getPwdHash("long enough");
        const auto request = [&](const QString& tag, const QString& padding)
        {
            return FakeRelayServer::envelope("remote-user", RelayKey,
                                             DTO{{"FN", "device_trGetList"},
                                                 {"_receiver", tag},
                                                 {"sign", "user2"},
                                                 {"pwd", user2},
                                                 {"padding", padding}});
        };
        const auto answered = [&](const QString& tag)
        {
            for (const DTO& m : user.wire.messages())
                if (m.value("wrappedMessage").toObject().value("_receiver").toString() == tag)
                    return true;
            return false;
        };
        // Just under and just over 24 MiB of text.
        const int bound = VexoCore::WireFrame::ReceiveLimitAfterAuth;
        // As little compressible as a photo: a relayed frame that unpacks
        // into much more than it takes on the wire is refused for that.
        relay.writeRaw(FakeRelayServer::frame(request("within", incompressibleText(bound - 4096))),
                       serverLink);
        QTRY_VERIFY_WITH_TIMEOUT(answered("within"), 30000);
        relay.writeRaw(FakeRelayServer::frame(request("past", QString(bound, 'a'))), serverLink);
        relay.writeRaw(FakeRelayServer::frame(request("after", QString())), serverLink);
        QTRY_VERIFY_WITH_TIMEOUT(answered("after"), 30000);
        QVERIFY(!answered("past"));
        QCOMPARE(relay.acceptedCount(), linksBefore + 1);
        STOPS_CLEANLY(run);
        QVERIFY(countIn(run, "Received frame refused whole, the connection stays") >= 1);
    }

    // One key holder with user2's password sends requests through 4,000
    // relay signs, each new to the server, a frame of a hundred at a time,
    // as fast as the link reads them, while a remote user signed in as
    // user2 before sends a request every second: each is answered within
    // 2 s. The sign-ins of relay signs not signed in share one small queue,
    // and one user counts as signed in through a few relay signs at most.
    void keyHolderWithThousandsOfRelaySignsLeavesASignedInUserServed()
    {
        constexpr int Signs = 4000;
        constexpr int PerFrame = 100;
        constexpr qint64 FloodMs = 15000;
        constexpr qint64 AnswerMs = 2000;
        constexpr int MaxAhead = 32; // frames
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port, {}), run.standardError());
        const int serverLink = relay.indexOfSign(ServerSign);
        const int linksBefore = relay.acceptedCount();
        TimedRemoteUser user;
        QVERIFY(user.signIn(relay, "remote-user"));
        const QString user2 = VexoCore::Utils::getPwdHash("long enough");
        QStringList sent;
        user.request("warm-up", 0);
        QTRY_VERIFY_WITH_TIMEOUT((user.noteAnswers(0), user.answered("warm-up")), 15000);

        std::vector<QByteArray> frames;
        for (int f = 0; f < Signs / PerFrame; ++f)
        {
            QJsonArray envelopes;
            for (int i = 0; i < PerFrame; ++i)
                envelopes.append(FakeRelayServer::envelope(
                    QString("holder-%1").arg(f * PerFrame + i), RelayKey,
                    DTO{{"FN", "deviceType_trGetList"}, {"sign", "user2"}, {"pwd", user2}}));
            frames.push_back(FakeRelayServer::frame(envelopes));
        }
        QElapsedTimer flooding;
        flooding.start();
        qint64 sentFrames = 0;
        while (flooding.elapsed() < FloodMs && relay.acceptedCount() == linksBefore + 1)
        {
            const qint64 now = flooding.elapsed();
            const QByteArray& next = frames[std::size_t(sentFrames % qint64(frames.size()))];
            for (qint64 room = (MaxAhead * next.size() - relay.unreadBy(serverLink)) / next.size(); room > 0;
                 --room, ++sentFrames)
                relay.writeRaw(frames[std::size_t(sentFrames % qint64(frames.size()))], serverLink);
            if (now >= 1000 * (sent.size() + 1) && now + AnswerMs < FloodMs)
            {
                sent << QString("user-%1").arg(sent.size());
                user.request(sent.last(), now);
            }
            user.noteAnswers(now);
            QTest::qWait(10);
        }
        qInfo("%lld frames of %d requests from %d relay signs in %lld ms; %d requests of the user",
              sentFrames, PerFrame, Signs, flooding.elapsed(), int(sent.size()));
        QCOMPARE(relay.acceptedCount(), linksBefore + 1);
        QVERIFY(sent.size() >= 10);
        QVERIFY(sentFrames >= 2 * Signs / PerFrame);
        user.waitAnswered(sent, 60000, flooding);
        qint64 longest = 0;
        const QStringList waits = user.waits(sent, longest);
        const QMap<QString, int> holders = relayedAnswers(relay, "holder-");
        qInfo() << "the holders' answers:" << holders;
        qInfo("the user's waits in ms: %s", qPrintable(waits.join(", ")));
        QVERIFY2(longest <= AnswerMs, qPrintable(waits.join(", ")));
        // The holder was served too, in its share.
        QVERIFY(holders.value("deviceType_saGetList") > 0);
        STOPS_CLEANLY(run);
    }

    // A hundred relay signs that hold the key flood the road with cheap
    // requests (user2's list of device types), the relay keeping the link's
    // socket full for longer than a ping's wait: another remote user's
    // requests, one a second, are each answered (none dropped for a full
    // queue: each client keeps its share of it), and the link is kept
    // (the relay's answer to the ping is read behind the flood, but the
    // relay is heard all along).
    void keyHoldersFloodingLeaveAnotherUserServedAndTheLinkKept()
    {
        constexpr int Holders = 100;
        constexpr qint64 FloodMs = 40000;
        constexpr qint64 Backlog = 4 * 1024 * 1024;
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port, {}), run.standardError());
        const int serverLink = relay.indexOfSign(ServerSign);
        const int linksBefore = relay.acceptedCount();
        TimedRemoteUser user;
        QVERIFY(user.signIn(relay, "remote-user"));
        const QString user2 = VexoCore::Utils::getPwdHash("long enough");
        user.request("warm-up", 0);
        QTRY_VERIFY_WITH_TIMEOUT((user.noteAnswers(0), user.answered("warm-up")), 15000);

        QJsonArray envelopes;
        for (int h = 0; h < Holders; ++h)
            envelopes.append(FakeRelayServer::envelope(
                QString("holder-%1").arg(h), RelayKey,
                DTO{{"FN", "deviceType_trGetList"}, {"sign", "user2"}, {"pwd", user2}}));
        const QByteArray frame = FakeRelayServer::frame(envelopes);
        QElapsedTimer flooding;
        flooding.start();
        qint64 frames = 0;
        QStringList sent;
        // A link lost meanwhile ends the flood: the index would name another client.
        while (flooding.elapsed() < FloodMs && relay.acceptedCount() == linksBefore + 1)
        {
            while (relay.bytesToWrite(serverLink) < Backlog)
            {
                relay.writeRaw(frame, serverLink);
                ++frames;
            }
            if (flooding.elapsed() / 1000 >= sent.size())
            {
                sent << QString("user-%1").arg(sent.size());
                user.request(sent.last(), flooding.elapsed());
            }
            QTest::qWait(20);
        }
        qInfo("%lld frames of %d requests (%d bytes each) in %lld ms; %d requests of the user", frames,
              Holders, int(frame.size()), flooding.elapsed(), int(sent.size()));
        // The same link all along.
        QCOMPARE(relay.acceptedCount(), linksBefore + 1);
        QCOMPARE(relay.indexOfSign(ServerSign), serverLink);
        user.waitAnswered(sent, 120000, flooding);
        int got = 0;
        for (const QString& tag : sent)
            got += user.answered(tag) ? 1 : 0;
        qInfo("the user's requests answered: %d of %d", got, int(sent.size()));
        QCOMPARE(got, int(sent.size()));
        QCOMPARE(relay.acceptedCount(), linksBefore + 1);
        STOPS_CLEANLY(run);
        QCOMPARE(countIn(run, QString("Connection to '127.0.0.1:%1' lost").arg(relay.port()).toUtf8()), 0);
    }
};

QTEST_GUILESS_MAIN(TestHostileRelay)
#include "tst_hostileRelay.moc"
