// The owner signs in while a guesser tries "admin" from one address, in
// the program, on SQLite and on PostgreSQL: from a new address and from a
// new relayed client within the bound the README states (a longest delay
// for each place waiting before it in the line and one more, and 3 s),
// told meanwhile that the sign is being guessed and checked when told to
// come back; after a restart, from the places and the device that signed
// in before at once and from a new place within the bound again; the same
// after another user signed in through thousands of relay signs; and the
// guesser is checked no more often than one address's delays allow. A
// guesser from the many /64s of one IPv6 site holds one place in the line,
// and one from hundreds of IPv4 addresses that never comes back holds
// none: a new place gets in within the same bound, when the refusal said,
// also after the guesser stopped. Only the sign's own device token makes a
// new address known (not another sign's, nor a made-up one), and a place
// whose turn was checked is a new place again. The one-address guessers ask
// a few dozen times a second, many times faster than the turns come.
#include "FakeRelayServer.h"
#include "NetNamespace.h"
#include "RelayRemoteClient.h"
#include "ServerOnFakeRelay.h"
#include "ServerProbes.h"
#include "ServerRun.h"
#include "SignInPace.h"
#include "TestPgDatabase.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/Utils.h"

#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using VexoCore::DTO;

namespace
{
const QString RelayKey = "Key12345";
const QString ServerSign = "server-sign";
const QString AdminPassword = "admin secret";
const QString User2Password = "long enough";
constexpr int Free = 5;
constexpr qint64 FirstMs = 1000;
constexpr qint64 MaxMs = 2000;
// A longest delay past the 2 s a sign-in may wait on its connection: at the
// cap every new turn is told to come back.
constexpr qint64 TellingMaxMs = 3000;
// The README's bound on a new place's wait while its sign is guessed: a
// turn at the cap for each place waiting before it in the line and its
// own, and 3 s (the second it is first told to stay away, and the 2 s a
// sign-in may wait on its connection).
constexpr qint64 turnBoundMs(int waitingBefore, qint64 maxMs)
{
    return (waitingBefore + 1) * maxMs + 3000;
}
// What a busy machine may add to it: the attempts' own round trips.
constexpr qint64 SlackMs = 5000;
// Inner addresses: the guesser's, then the owner's places.
constexpr int GuesserAddress = 0;
constexpr int Addresses = 6;
// Each guessing thread's pause after an answer: a few dozen guesses a
// second in all, where a turn comes once a second at most.
constexpr std::chrono::milliseconds GuessPause(50);

// Wrong passwords of "admin" from the addresses in turn, from a few
// connections at a time (four unless told), each sent again a pause after
// it is answered; counts the answers.
class Guesser
{
public:
    Guesser(const NetNamespace& ns, const QList<QHostAddress>& from, const QHostAddress& host, quint16 port,
            std::chrono::milliseconds pause = GuessPause, int threads = 4)
        : m_ns(ns), m_from(from), m_host(host), m_port(port), m_pause(pause)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { guess(); });
    }
    ~Guesser() { stop(); }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    int checked() const { return m_checked; }
    int toldLater() const { return m_later; }
    int sent() const { return m_sent; }
    // Sign-ins of the wrong password that were taken (never).
    int wrongIn() const { return m_wrongIn; }

private:
    void guess()
    {
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_stop || m_stopped.wait_for(lock, m_pause, [this] { return m_stop; }))
                    return;
            }
            WireTestClient client;
            qint64 took = 0;
            const QHostAddress& from = m_from.at(m_sent++ % m_from.size());
            const QString answer =
                client.signInOnSocket(m_ns.connectFrom(from, m_host, m_port), "admin", "a guess", &took);
            if (answer == "auth_saFailed")
                ++m_checked;
            else if (answer == "auth_saAuth")
                ++m_later;
            else if (answer == "auth_saAuth taken")
                ++m_wrongIn;
        }
    }

    const NetNamespace& m_ns;
    const QList<QHostAddress> m_from;
    const QHostAddress m_host;
    const quint16 m_port;
    const std::chrono::milliseconds m_pause;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::atomic<int> m_checked{0};
    std::atomic<int> m_later{0};
    std::atomic<int> m_sent{0};
    std::atomic<int> m_wrongIn{0};
    std::vector<std::thread> m_threads;
};

// A direct sign-in from an address of the namespace, with a device token
// when one is given: the answer, or "no connection" or "no answer".
DTO signInAt(const NetNamespace& ns, const QHostAddress& from, const QHostAddress& host, quint16 port,
             const QString& sign, const QString& password, const QString& token = QString())
{
    WireTestClient client;
    const int fd = ns.connectFrom(from, host, port);
    if (fd < 0 || !client.socket().setSocketDescriptor(fd))
        return DTO{{"FN", "no connection"}};
    DTO request{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", VexoCore::Utils::getPwdHash(password)}};
    if (!token.isNull())
        request.insert("deviceToken", token);
    client.send(request);
    DTO answer;
    if (!client.waitForMessage([](const DTO& m) { return m.value("FN").toString().startsWith("auth_sa"); },
                               &answer, 30000))
        return DTO{{"FN", "no answer"}};
    return answer;
}

// The server's guessing delays, and a log budget of peers not signed in
// opened wide (the guessers would spend it before the lines that matter).
QVariantMap guessingSettings(qint64 maxMs)
{
    return {{"server/signInFreeAttempts", Free},
            {"server/signInFirstDelayMs", FirstMs},
            {"server/signInMaxDelayMs", maxMs},
            {"log/beforeSignInBytesPerMinutePerAddress", 1 << 20},
            {"log/beforeSignInBytesPerMinute", 1 << 22}};
}

// Runs work on the SQLite database of a stopped server.
bool onDatabase(const ServerRun& run, const std::function<bool(QSqlDatabase&)>& work)
{
    const QString name = QUuid::createUuid().toString();
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        done = db.open() && work(db);
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

// Whether an answer tells the place to come back for its turn.
bool toldToComeBack(const DTO& answer)
{
    return answer.value("FN").toString() == "auth_saAuth" && answer.value("ERRCODE").toInt() == 4000 &&
           answer.value("exception_description").toString().contains("is being guessed from places") &&
           answer.value("retryAfterMs").toVariant().toLongLong() > 0;
}

// One sign-in attempt's answer: "auth_saAuth" with RES true (signed in),
// RES false and ERRCODE 4000 (come back in "retryAfterMs"), or another.
using Attempt = std::function<DTO()>;

// Signs in as a client whose user comes back when told: the answer that
// signed in (or the last one), how long it took from the first attempt,
// and what the refusals said.
DTO comeBackWhenTold(const Attempt& attempt, qint64* tookMs, QStringList* told, qint64 boundMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;)
    {
        const DTO answer = attempt();
        *tookMs = clock.elapsed();
        if (answer.value("RES").toBool() || answer.value("ERRCODE").toInt() != 4000)
            return answer;
        told->append(answer.value("exception_description").toString());
        const qint64 wait = answer.value("retryAfterMs").toVariant().toLongLong();
        if (wait <= 0 || clock.elapsed() + wait > boundMs + SlackMs)
            return answer;
        QTest::qWait(int(wait) + 20);
    }
}
} // namespace

class TestOwnerSignIn : public QObject
{
    Q_OBJECT

    // The program, signed in at the fake relay under ServerSign, with the
    // passwords set while it is stopped (the first start made the users).
    bool startWithRelay(ServerRun& run, FakeRelayServer& relay, quint16& port, const TestPgDatabase* pg)
    {
        QVariantMap settings = guessingSettings(MaxMs);
        if (pg != nullptr)
            settings.insert({{"db/drvname", "QPSQL"},
                             {"db/host", pg->host()},
                             {"db/port", pg->port()},
                             {"db/dbname", pg->name()},
                             {"db/username", pg->user()},
                             {"db/userpwd", pg->password()}});
        run.writeSettings(settings);
        if (!run.startQuietOnFreePort(port) || run.stop() != 0)
            return false;
        if (pg != nullptr)
        {
            QString error;
            QStringList updates;
            for (const auto& [sign, password] : {std::pair{"admin", AdminPassword}, {"user2", User2Password}})
                updates << QString("UPDATE users SET pwd='%1' WHERE sign='%2'")
                               .arg(VexoCore::Utils::getPwdHash(password), sign);
            if (!pg->runOn(pg->name(), updates, &error))
            {
                qWarning() << error;
                return false;
            }
        }
        else if (!setPassword(run.path("var/lib/vexoDMS/main.db"), "admin", AdminPassword) ||
                 !setPassword(run.path("var/lib/vexoDMS/main.db"), "user2", User2Password))
            return false;
        return startOnFakeRelay(run, relay, port, ServerSign, RelayKey);
    }

    // Stops the program, starts it again and waits for its relay link.
    bool restart(ServerRun& run, FakeRelayServer& relay, quint16& port)
    {
        if (run.stop() != 0)
            return false;
        if (!QTest::qWaitFor([&] { return relay.indexOfSign(ServerSign) < 0; }, 30000) ||
            !run.startQuietOnFreePort(port))
            return false;
        return QTest::qWaitFor([&] { return relay.indexOfSign(ServerSign) >= 0; }, 30000);
    }

    // A direct sign-in of "admin" from an address, with a device token.
    DTO signInFrom(const NetNamespace& ns, int address, quint16 port, const QString& token = QString())
    {
        return signInAt(ns, ns.innerAddress(address), ns.hostAddress(), port, "admin", AdminPassword, token);
    }

    // A relayed request of "admin" from a remote client: its list's answer
    // as a sign-in that was taken, or the sign-in's refusal.
    DTO relayedSignIn(RelayRemoteClient& remote, int round)
    {
        const QString tag = QString("owner-%1").arg(round);
        DTO inner;
        if (!remote.askTagged(ServerSign, VexoCore::Utils::getPwdHash(RelayKey),
                              DTO{{"FN", "device_trGetList"},
                                  {"_receiver", tag},
                                  {"sign", "admin"},
                                  {"pwd", VexoCore::Utils::getPwdHash(AdminPassword)}},
                              &inner, 30000))
            return DTO{{"FN", "no answer"}};
        if (inner.value("FN").toString() == "device_saGetList" && inner.value("RES").toBool())
            return DTO{{"FN", "auth_saAuth"}, {"RES", true}};
        return inner;
    }

    // Waits until the guesser is told to wait (the sign's free attempts
    // are spent), as many times as it has addresses (each of them asked).
    static bool guessed(const Guesser& guesser, int addresses = 1)
    {
        return QTest::qWaitFor([&] { return guesser.toldLater() >= addresses; }, 30000);
    }

    // A new place's sign-in, coming back when told: within the bound for
    // the places waiting before it, checked when told, told the truth
    // meanwhile.
    static void newPlaceSignsIn(const Attempt& attempt, const char* what,
                                qint64 boundMs = turnBoundMs(1, MaxMs))
    {
        qint64 took = 0;
        QStringList told;
        const DTO answer = comeBackWhenTold(attempt, &took, &told, boundMs);
        qInfo("%s: %s after %lld ms, told %lld times to come back%s%s", what,
              qPrintable(answer.value("FN").toString()), took, qint64(told.size()),
              told.isEmpty() ? "" : ": ", told.isEmpty() ? "" : qPrintable(told.first()));
        QVERIFY2(answer.value("RES").toBool(), qPrintable(QJsonDocument(answer).toJson()));
        QVERIFY2(took <= boundMs + SlackMs, qPrintable(QString::number(took)));
        // Told to come back to join the line, then when its turn comes:
        // coming back then, it was checked.
        QVERIFY2(told.size() <= 2, qPrintable(told.join("\n")));
        for (const QString& text : told)
        {
            QVERIFY2(text.contains("is being guessed from places it never signed in from"), qPrintable(text));
            QVERIFY2(!text.contains("came from"), qPrintable(text));
        }
    }

    // A known place's sign-in: at once, with no refusal.
    static void knownPlaceSignsIn(const Attempt& attempt, const char* what)
    {
        QElapsedTimer clock;
        clock.start();
        const DTO answer = attempt();
        qInfo("%s: %s after %lld ms", what, qPrintable(answer.value("FN").toString()), clock.elapsed());
        QVERIFY2(answer.value("RES").toBool(), qPrintable(QJsonDocument(answer).toJson()));
        QVERIFY2(clock.elapsed() <= 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // A direct sign-in of sign from an address of the namespace, with a
    // device token when one is given.
    static DTO signInAs(const NetNamespace& ns, int address, quint16 port, const QString& sign,
                        const QString& password, const QString& token = QString())
    {
        WireTestClient client;
        const int fd = ns.connectFrom(ns.innerAddress(address), ns.hostAddress(), port);
        if (fd < 0 || !client.socket().setSocketDescriptor(fd))
            return DTO{{"FN", "no connection"}};
        DTO request{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", VexoCore::Utils::getPwdHash(password)}};
        if (!token.isNull())
            request.insert("deviceToken", token);
        client.send(request);
        DTO answer;
        if (!client.waitForMessage(
                [](const DTO& m) { return m.value("FN").toString().startsWith("auth_sa"); }, &answer, 30000))
            return DTO{{"FN", "no answer"}};
        return answer;
    }

    // A count of the server's database (SQLite file or the PostgreSQL one).
    static int countOf(const ServerRun& run, const TestPgDatabase* pg, const QString& sql)
    {
        const QString name = QUuid::createUuid().toString();
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", name);
            if (pg)
            {
                db.setHostName(pg->host());
                db.setPort(pg->port());
                db.setDatabaseName(pg->name());
                db.setUserName(pg->user());
                db.setPassword(pg->password());
            }
            else
                db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QSqlQuery query(db);
            if (db.open() && query.exec(sql) && query.next())
                count = query.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }

private slots:
    void ownerSignsInWhileGuessed_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void ownerSignsInWhileGuessed()
    {
        QFETCH(bool, postgres);
        if (postgres && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: no PostgreSQL server for this test");
        std::unique_ptr<TestPgDatabase> pg(postgres ? new TestPgDatabase : nullptr);
        if (pg)
            QVERIFY2(pg->isCreated(), qPrintable(pg->errorText()));
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        QVERIFY2(ns.addInnerAddresses(Addresses), qPrintable(ns.error()));
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port, pg.get()), run.standardError());
        const auto direct = [&](int address, const QString& token = QString())
        { return Attempt([&, address, token] { return signInFrom(ns, address, port, token); }); };
        std::map<QString, std::unique_ptr<RelayRemoteClient>> remotes;
        const auto relayed = [&](const QString& relaySign)
        {
            std::unique_ptr<RelayRemoteClient>& remote = remotes[relaySign];
            if (!remote)
            {
                remote = std::make_unique<RelayRemoteClient>();
                if (!remote->signIn(relay, relaySign))
                    qWarning() << "the remote client" << relaySign << "did not sign in at the relay";
            }
            return Attempt([this, client = remote.get(), round = 0]() mutable
                           { return relayedSignIn(*client, round++); });
        };
        int checked = 0;
        int allowed = 0;
        // Stops the guesser and adds up its checks and what one origin may have.
        const auto stopGuessing = [&](Guesser& guesser, qint64 elapsed)
        {
            guesser.stop();
            checked += guesser.checked();
            allowed += checksOfOneOrigin(Free, FirstMs, MaxMs, elapsed, MaxMs);
            qInfo("the guesser: %d sent, %d checked, %d told to wait", guesser.sent(), guesser.checked(),
                  guesser.toldLater());
            return guesser.wrongIn() == 0;
        };

        // The first run: the owner's new address and new relayed client.
        QString token;
        {
            auto guesser = std::make_unique<Guesser>(ns, QList<QHostAddress>{ns.innerAddress(GuesserAddress)},
                                                     ns.hostAddress(), port);
            QElapsedTimer guessing;
            guessing.start();
            QVERIFY(guessed(*guesser));
            const Attempt first = direct(1, QString(""));
            newPlaceSignsIn(
                [&]
                {
                    const DTO answer = first();
                    if (answer.value("RES").toBool())
                        token = answer.value("deviceToken").toString();
                    return answer;
                },
                "the owner from a new address");
            QCOMPARE(token.size(), 64);
            newPlaceSignsIn(relayed("owner-relay-1"), "the owner from a new relayed client");
            QVERIFY(stopGuessing(*guesser, guessing.elapsed()));
            newPlaceSignsIn(relayed("owner-relay-3"), "after the guesser stopped, a new relayed client");
        }

        // After a restart: the places and the device known at once, a new
        // place within the bound.
        VERIFY_TOLD(restart(run, relay, port), run.standardError());
        {
            auto guesser = std::make_unique<Guesser>(ns, QList<QHostAddress>{ns.innerAddress(GuesserAddress)},
                                                     ns.hostAddress(), port);
            QElapsedTimer guessing;
            guessing.start();
            QVERIFY(guessed(*guesser));
            knownPlaceSignsIn(direct(1), "after a restart, the owner's address");
            knownPlaceSignsIn(relayed("owner-relay-1"), "after a restart, the owner's relayed client");
            knownPlaceSignsIn(direct(3, token), "after a restart, the owner's device from a new address");
            newPlaceSignsIn(direct(2), "after a restart, the owner from a new address");
            newPlaceSignsIn(relayed("owner-relay-2"), "after a restart, the owner from a new relayed client");

            // Another user signs in through thousands of relay signs (on
            // one of the databases: the places are kept alike on both).
            if (!postgres)
            {
                constexpr int Flood = 8300;
                // Relay signs that have not signed in share one small queue:
                // they are sent a few dozen at a time, each batch once the one
                // before is answered, as many remote clients signing in do.
                constexpr int Batch = 32;
                const int link = relay.indexOfSign(ServerSign);
                QElapsedTimer flooding;
                flooding.start();
                int answered = 0;
                const QMetaObject::Connection counting = connect(
                    &relay, &FakeRelayServer::messageReceived,
                    [&](const QJsonObject& m)
                    {
                        if (m.value("FN").toString() == "tcpRelay_trRequest" &&
                            m.value("remoteSign").toString().startsWith("flood-") &&
                            m.value("wrappedMessage").toObject().value("FN").toString() == "device_saGetList")
                            ++answered;
                    });
                for (int sent = 0; sent < Flood;)
                {
                    for (const int end = std::min(Flood, sent + Batch); sent < end; ++sent)
                        relay.send(FakeRelayServer::envelope(
                                       QString("flood-%1").arg(sent), RelayKey,
                                       DTO{{"FN", "device_trGetList"},
                                           {"sign", "user2"},
                                           {"pwd", VexoCore::Utils::getPwdHash(User2Password)}}),
                                   link);
                    VERIFY_TOLD(QTest::qWaitFor([&] { return answered >= sent; }, 60000),
                                QString("%1 of %2 relay signs answered\n").arg(answered).arg(sent) +
                                    run.logTails(20));
                }
                disconnect(counting);
                qInfo("another user signed in through %d relay signs in %lld ms", Flood, flooding.elapsed());
                knownPlaceSignsIn(direct(1), "after another user's relay signs, the owner's address");
                knownPlaceSignsIn(direct(2), "after another user's relay signs, the owner's second address");
                knownPlaceSignsIn(relayed("owner-relay-1"),
                                  "after another user's relay signs, the owner's relayed client");
                knownPlaceSignsIn(direct(4, token), "after another user's relay signs, the owner's device");
                newPlaceSignsIn(direct(5), "after another user's relay signs, the owner from a new address");
            }
            QVERIFY(stopGuessing(*guesser, guessing.elapsed()));
        }
        // The guesser is checked no more often than one address's delays allow.
        qInfo("the guesser's checks: %d (at most %d)", checked, allowed);
        QVERIFY2(checked <= allowed, qPrintable(QString::number(checked)));
        QVERIFY(checked >= 2 * Free);
        QCOMPARE(run.stop(), 0);
        if (postgres)
            return;
        // The places are stored per sign, a device by its token's digest
        // only: the owner's are there, another user's thousands of relay
        // signs keep only their share.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("SELECT sign, place FROM signInPlaces"));
            QStringList admin;
            int user2 = 0;
            while (query.next())
            {
                if (query.value(0).toString() == "admin")
                    admin << query.value(1).toString();
                user2 += query.value(0).toString() == "user2" ? 1 : 0;
                QVERIFY(!query.value(1).toString().contains(token));
            }
            const QString rows = admin.join(", ");
            QCOMPARE(admin.filter(QRegularExpression("^device [0-9a-f]{64}$")).size(), 1);
            QVERIFY2(admin.contains("relay peer 'owner-relay-1'"), qPrintable(rows));
            QVERIFY2(admin.size() >= 7, qPrintable(rows));
            QVERIFY2(user2 > 0 && user2 <= 32, qPrintable(QString::number(user2)));
        }
        QSqlDatabase::removeDatabase(name);
    }

    // A guesser from the /64s of one IPv6 site, each a new place of
    // "admin": the site holds one turn, so the owner at a new address is
    // checked within the bound, when the refusal said, and again after the
    // guesser stopped; the owner's known place at once. Another user's
    // device token, or a made-up one, makes a guesser's new address no
    // known place, and a place whose turn was checked, trying again at
    // once, waits a new turn. Every check of the sign from places it was
    // never signed in from together keeps one address's pace. The sign's
    // 32 places stored before (an hour or more ago) make room for the three
    // new ones that signed in: 32 stay, the longest unused gone.
    void guesserFromOneSitesSubnetsHoldsOneTurn()
    {
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        // IPv4: the owner's known place, the owner's new places, another
        // guesser, user2's place; IPv6: the guesser's 16 /64s of one /48.
        constexpr int Known = 0, NewPlace = 1, Retrier = 2, User2Place = 3, AfterStop = 4;
        QVERIFY2(ns.addInnerAddresses(5), qPrintable(ns.error()));
        QVERIFY2(ns.addInnerAddresses60(16), qPrintable(ns.error()));
        QList<QHostAddress> site;
        for (int i = 0; i < 16; ++i)
            site << ns.innerAddress60(i);
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        run.writeSettings(guessingSettings(TellingMaxMs));
        constexpr int Stored = 32;
        const auto storeOldPlaces = [](QSqlDatabase& db)
        {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            QSqlQuery insert(db);
            insert.prepare("INSERT INTO signInPlaces (sign, place, lastSignIn, dtUpdate, dtInsert) "
                           "VALUES ('admin', :place, :at, :at, :at)");
            for (int i = 0; i < Stored; ++i)
            {
                insert.bindValue(":place", QString("relay peer 'old-%1'").arg(i));
                insert.bindValue(":at", now - (100 - i) * 60000LL);
                if (!insert.exec())
                    return false;
            }
            return true;
        };
        VERIFY_TOLD(run.startQuietOnFreePort(port) && run.stop() == 0 &&
                        setPassword(run.path("var/lib/vexoDMS/main.db"), "admin", AdminPassword) &&
                        setPassword(run.path("var/lib/vexoDMS/main.db"), "user2", User2Password) &&
                        onDatabase(run, storeOldPlaces) && run.startQuietOnFreePort(port),
                    run.standardError());
        const auto at = [&](int address, const QString& sign = "admin",
                            const QString& password = AdminPassword, const QString& token = QString())
        { return signInAt(ns, ns.innerAddress(address), ns.hostAddress(), port, sign, password, token); };
        QVERIFY(at(Known).value("RES").toBool());
        const QString user2Token = at(User2Place, "user2", User2Password, "").value("deviceToken").toString();
        QCOMPARE(user2Token.size(), 64);

        auto guesser = std::make_unique<Guesser>(ns, site, ns.hostAddress6(), port);
        QElapsedTimer guessing;
        guessing.start();
        QVERIFY(guessed(*guesser, int(site.size())));
        newPlaceSignsIn([&] { return at(NewPlace); }, "the owner from a new address",
                        turnBoundMs(1, TellingMaxMs));
        knownPlaceSignsIn([&] { return at(Known); }, "the owner's address");
        if (QTest::currentTestFailed())
            return;
        // Past the first delays every new turn is more than the 2 s a
        // sign-in may wait away: these are told to come back, or (on a
        // machine slow enough for their turn to come meanwhile) checked
        // after a wait.
        VERIFY_TOLD(QTest::qWaitFor([&] { return guesser->checked() >= Free + 2; }, 60000),
                    QString("%1 checks").arg(guesser->checked()));
        int otherChecks = 0;
        const QString wrong = "a guess";
        const auto waitsItsTurn = [&](const std::function<DTO()>& attempt)
        {
            QElapsedTimer clock;
            clock.start();
            const DTO answer = attempt();
            const bool checked = answer.value("FN").toString() == "auth_saFailed";
            otherChecks += checked ? 1 : 0;
            return toldToComeBack(answer) || (checked && clock.elapsed() >= FirstMs / 2);
        };
        for (const QString& token : {user2Token, QString(64, QLatin1Char('7'))})
            for (int i = 0; i < 2; ++i)
                QVERIFY2(waitsItsTurn([&] { return at(User2Place, "admin", wrong, token); }),
                         qPrintable(token));
        QVERIFY2(otherChecks <= 1, qPrintable(QString::number(otherChecks)));
        // Another guesser comes back when told until it is checked, then
        // tries again at once.
        qint64 took = 0;
        QStringList told;
        const DTO checked = comeBackWhenTold([&] { return at(Retrier, "admin", wrong); }, &took, &told,
                                             turnBoundMs(2, TellingMaxMs));
        QCOMPARE(checked.value("FN").toString(), QString("auth_saFailed"));
        ++otherChecks;
        QVERIFY2(told.size() <= 2, qPrintable(told.join("\n")));
        QVERIFY(waitsItsTurn([&] { return at(Retrier, "admin", wrong); }));

        guesser->stop();
        const qint64 elapsed = guessing.elapsed();
        const int allowed = checksOfOneOrigin(Free, FirstMs, TellingMaxMs, elapsed, TellingMaxMs);
        qInfo("the guesser from %lld /64s: %d sent, %d checked, %d told to wait; with the others %d "
              "checks in %lld ms (at most %d)",
              qint64(site.size()), guesser->sent(), guesser->checked(), guesser->toldLater(),
              guesser->checked() + otherChecks, elapsed, allowed);
        QCOMPARE(guesser->wrongIn(), 0);
        QVERIFY2(guesser->checked() + otherChecks <= allowed,
                 qPrintable(QString::number(guesser->checked())));
        // Before a fresh address wait at most the site's last turn and those
        // of the two other places.
        newPlaceSignsIn([&] { return at(AfterStop); },
                        "after the guesser stopped, the owner from a new address",
                        turnBoundMs(3, TellingMaxMs));
        QCOMPARE(run.stop(), 0);
        QStringList places;
        QVERIFY(onDatabase(run,
                           [&](QSqlDatabase& db)
                           {
                               QSqlQuery query(db);
                               if (!query.exec("SELECT place FROM signInPlaces WHERE sign = 'admin'"))
                                   return false;
                               while (query.next())
                                   places << query.value(0).toString();
                               return true;
                           }));
        places.sort();
        QCOMPARE(places.size(), Stored);
        for (const int address : {Known, NewPlace, AfterStop})
            QVERIFY2(places.contains(ns.innerAddress(address).toString()), qPrintable(places.join(", ")));
        for (int i = 0; i < Stored; ++i)
            QVERIFY2(places.contains(QString("relay peer 'old-%1'").arg(i)) == (i >= 3),
                     qPrintable(places.join(", ")));
    }

    // A guesser tries "admin" from hundreds of new addresses, several a
    // second, each once (it never comes back when told): it holds no place
    // in the line, so the owner's new addresses, coming back when told, get
    // in within the README's bound for no place waiting before them, round
    // after round; after the guesser stopped, a new place gets in within
    // the same bound, not after turns nobody uses; and the guesser's checks
    // with the owner's keep one address's pace.
    void guesserFromManyAddressesThatNeverComeBackHoldsNoTurn()
    {
        constexpr qint64 MaxDelayMs = 5000;
        constexpr int Spraying = 224;
        constexpr int Owner = Spraying;
        // The owner signs in from a new address again and again until the
        // guesser has used every address (a dozen rounds at most).
        constexpr int Rounds = 12;
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        QVERIFY2(ns.addInnerAddresses(Spraying + Rounds + 1), qPrintable(ns.error()));
        QList<QHostAddress> spraying;
        for (int i = 0; i < Spraying; ++i)
            spraying << ns.innerAddress(i);
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        run.writeSettings(guessingSettings(MaxDelayMs));
        VERIFY_TOLD(run.startQuietOnFreePort(port) && run.stop() == 0 &&
                        setPassword(run.path("var/lib/vexoDMS/main.db"), "admin", AdminPassword) &&
                        run.startQuietOnFreePort(port),
                    run.standardError());
        // About ten new addresses a second: each comes again only after the
        // whole list, long after it was told to come back.
        auto guesser = std::make_unique<Guesser>(ns, spraying, ns.hostAddress(), port,
                                                 std::chrono::milliseconds(400), 4);
        QElapsedTimer guessing;
        guessing.start();
        QVERIFY(guessed(*guesser, 2 * Free));
        int ownerChecks = 0;
        const auto owner = [&](int address)
        {
            return Attempt(
                [&, address]
                {
                    const DTO answer = signInAt(ns, ns.innerAddress(address), ns.hostAddress(), port, "admin",
                                                AdminPassword);
                    ownerChecks += answer.value("RES").toBool() ? 1 : 0;
                    return answer;
                });
        };
        int round = 0;
        for (; round < Rounds && (round < 3 || guesser->sent() < Spraying); ++round)
        {
            newPlaceSignsIn(owner(Owner + round),
                            qPrintable(QString("round %1: the owner from a new address").arg(round)),
                            turnBoundMs(0, MaxDelayMs));
            if (QTest::currentTestFailed())
                return;
        }
        const int sent = guesser->sent();
        guesser->stop();
        const qint64 elapsed = guessing.elapsed();
        qInfo("the guesser from %d addresses: %d sent, %d checked, %d told to come back in %lld ms", Spraying,
              sent, guesser->checked(), guesser->toldLater(), elapsed);
        QCOMPARE(guesser->wrongIn(), 0);
        QVERIFY2(sent >= Spraying, qPrintable(QString::number(sent)));
        const int allowed = checksOfOneOrigin(Free, FirstMs, MaxDelayMs, elapsed, MaxDelayMs);
        QVERIFY2(
            guesser->checked() + ownerChecks <= allowed,
            qPrintable(
                QString("%1 + %2 checks, at most %3").arg(guesser->checked()).arg(ownerChecks).arg(allowed)));
        newPlaceSignsIn(owner(Owner + round), "after the guesser stopped, the owner from a new address",
                        turnBoundMs(0, MaxDelayMs));
        QCOMPARE(run.stop(), 0);
    }

    // While "admin" is guessed, new addresses sign in with the right
    // password and a device token: with admin's own token at once, keeping
    // it; with user2's token, a made-up one or one of another form like
    // any new place: told to come back, and signing in then, given a token
    // of its own.
    void deviceTokensAreTheirSignsOnly()
    {
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        constexpr int AdminFirst = 1, User2First = 2, Tried = 3;
        QVERIFY2(ns.addInnerAddresses(Tried + 8), qPrintable(ns.error()));
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        run.writeSettings(guessingSettings(TellingMaxMs));
        VERIFY_TOLD(run.startQuietOnFreePort(port) && run.stop() == 0 &&
                        setPassword(run.path("var/lib/vexoDMS/main.db"), "admin", AdminPassword) &&
                        setPassword(run.path("var/lib/vexoDMS/main.db"), "user2", User2Password) &&
                        run.startQuietOnFreePort(port),
                    run.standardError());
        const auto at = [&](int address, const QString& sign, const QString& password, const QString& token)
        { return signInAt(ns, ns.innerAddress(address), ns.hostAddress(), port, sign, password, token); };
        const QString adminToken = at(AdminFirst, "admin", AdminPassword, "").value("deviceToken").toString();
        const QString user2Token = at(User2First, "user2", User2Password, "").value("deviceToken").toString();
        QCOMPARE(adminToken.size(), 64);
        QCOMPARE(user2Token.size(), 64);
        QVERIFY(adminToken != user2Token);
        Guesser guesser(ns, QList<QHostAddress>{ns.innerAddress(GuesserAddress)}, ns.hostAddress(), port);
        QVERIFY(guessed(guesser));

        struct Case
        {
            const char* what;
            QString token;
            bool known;
        };
        const std::vector<Case> cases{{"admin's own token", adminToken, true},
                                      {"user2's token", user2Token, false},
                                      {"a made-up token", QString(64, QLatin1Char('7')), false},
                                      {"a token of another form", "not a token", false},
                                      {"admin's own token again", adminToken, true}};
        int address = Tried;
        for (const Case& tried : cases)
        {
            const int from = address++;
            QElapsedTimer clock;
            clock.start();
            const DTO first = at(from, "admin", AdminPassword, tried.token);
            const QString text = QString("%1: %2").arg(tried.what, QString(QJsonDocument(first).toJson()));
            qInfo("%s: %s after %lld ms", tried.what,
                  qPrintable(first.value("RES").toBool() ? QString("signed in")
                                                         : first.value("exception_description").toString()),
                  clock.elapsed());
            if (tried.known)
            {
                QVERIFY2(first.value("RES").toBool(), qPrintable(text));
                QVERIFY2(clock.elapsed() <= 2000, qPrintable(QString::number(clock.elapsed())));
                QCOMPARE(first.value("deviceToken").toString(), tried.token);
                continue;
            }
            QVERIFY2(toldToComeBack(first), qPrintable(text));
            qint64 took = 0;
            QStringList told;
            const DTO in = comeBackWhenTold([&] { return at(from, "admin", AdminPassword, tried.token); },
                                            &took, &told, turnBoundMs(1, TellingMaxMs));
            QVERIFY2(in.value("RES").toBool(), qPrintable(QString(QJsonDocument(in).toJson())));
            const QString given = in.value("deviceToken").toString();
            QCOMPARE(given.size(), 64);
            QVERIFY2(given != tried.token && given != adminToken, qPrintable(given));
        }
        guesser.stop();
        QCOMPARE(guesser.wrongIn(), 0);
        QCOMPARE(run.stop(), 0);
    }

    // A removed user's places and device tokens go with it: a new user
    // given the same sign, while its sign is guessed, waits at the old
    // user's address and device like at any place it never signed in from,
    // and the database holds none of the old rows.
    void removedUsersPlacesGoWithIt_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void removedUsersPlacesGoWithIt()
    {
        QFETCH(bool, postgres);
        if (postgres && !TestPgDatabase::available())
            QSKIP("PGHOST is not set: no PostgreSQL server for this test");
        std::unique_ptr<TestPgDatabase> pg(postgres ? new TestPgDatabase : nullptr);
        if (pg)
            QVERIFY2(pg->isCreated(), qPrintable(pg->errorText()));
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        // The guesser, the user's address, its device's address.
        QVERIFY2(ns.addInnerAddresses(3), qPrintable(ns.error()));
        ServerRun run;
        QVERIFY(run.valid());
        // A guessed sign's new places wait longer than a sign-in is held.
        QVariantMap settings{{"server/signInFreeAttempts", 3},
                             {"server/signInFirstDelayMs", 10000},
                             {"server/signInMaxDelayMs", 30000}};
        if (pg)
            settings.insert({{"db/drvname", "QPSQL"},
                             {"db/host", pg->host()},
                             {"db/port", pg->port()},
                             {"db/dbname", pg->name()},
                             {"db/username", pg->user()},
                             {"db/userpwd", pg->password()}});
        run.writeSettings(settings);
        quint16 port = 0;
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        const QString password = "carol's secret";
        const auto create = [&]
        {
            const DTO made =
                admin.ask("users_trCreate",
                          DTO{{"values", QJsonObject{{"sign", "carol"},
                                                     {"blocked", false},
                                                     {"pwd", VexoCore::Utils::getPwdHash(password)}}}});
            return made.value("RES").toBool()
                       ? made.value("entry").toObject().value("id").toVariant().toLongLong()
                       : qlonglong(-1);
        };
        const qlonglong carol = create();
        QVERIFY(carol > 0);
        const DTO first = signInAs(ns, 1, port, "carol", password, QString(""));
        QVERIFY2(first.value("RES").toBool(), qPrintable(QJsonDocument(first).toJson()));
        const QString token = first.value("deviceToken").toString();
        QCOMPARE(token.size(), 64);
        const QString carolsRows = "SELECT COUNT(*) FROM signInPlaces WHERE sign = 'carol'";
        QCOMPARE(countOf(run, pg.get(), carolsRows), 2);

        // The sign is guessed: a new place waits, carol's address and device do not.
        const auto guessed = [&]
        {
            for (int i = 0; i < 10; ++i)
                if (signInAs(ns, 0, port, "carol", "a guess").value("ERRCODE").toInt() == 4000)
                    return true;
            return false;
        };
        QVERIFY(guessed());
        QVERIFY(signInAs(ns, 1, port, "carol", password).value("RES").toBool());
        QVERIFY(signInAs(ns, 2, port, "carol", password, token).value("RES").toBool());

        // Removed, and made again with the same sign and password.
        QCOMPARE(admin.ask("users_trRemove", DTO{{"values", QJsonObject{{"id", carol}}}}).value("RES"),
                 QJsonValue(true));
        QCOMPARE(countOf(run, pg.get(), carolsRows), 0);
        QVERIFY(create() > 0);
        for (const DTO& again :
             {signInAs(ns, 1, port, "carol", password), signInAs(ns, 2, port, "carol", password, token)})
        {
            const QString text = QJsonDocument(again).toJson();
            QVERIFY2(!again.value("RES").toBool(), qPrintable(text));
            QVERIFY2(again.value("ERRCODE").toInt() == 4000, qPrintable(text));
            QVERIFY2(again.value("exception_description")
                         .toString()
                         .contains("is being guessed from places it never signed in from"),
                     qPrintable(text));
        }
        QCOMPARE(countOf(run, pg.get(), carolsRows), 0);
        QCOMPARE(run.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOwnerSignIn)
#include "tst_ownerSignIn.moc"
