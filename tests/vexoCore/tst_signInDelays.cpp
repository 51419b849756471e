// The password guessing delays: who waits how long, who is told to try
// later, who is left alone (the sign's owner elsewhere), what a full table
// keeps, and how origins are told apart. Delays of minutes make the few
// milliseconds the test itself takes negligible; nothing waits but the
// summary's minute (shortened).
#include "vexoCore/serverNetwork/SignInDelays.h"

#include <QDateTime>
#include <QtTest>

#include <cstdlib>

using VexoCore::SignInDelays;

namespace
{
constexpr qint64 Minute = 60 * 1000;
constexpr qint64 AnyWait = 24 * 60 * Minute;
// Whether an admission's wait is `expected`, less what the test took meanwhile.
bool waitsAbout(const SignInDelays::Admission& admission, qint64 expected)
{
    return !admission.refused && admission.waitMs <= expected && admission.waitMs > expected - Minute / 2;
}
} // namespace

class TestSignInDelays : public QObject
{
    Q_OBJECT
private slots:
    // Three free attempts, then each attempt from there waits a delay after
    // the one before, the delay doubling with each attempt (1, 2, 4, 8
    // minutes, capped at 16): attempts made together are checked one delay
    // apart (waits of 1, 3, 7, 15 minutes). One that would wait past the
    // cap, or past what its caller allows, is refused and not counted.
    void delaysDoubleWithEachAttempt()
    {
        SignInDelays delays(3, Minute, 16 * Minute);
        const QString from = "10.0.0.1";
        for (int i = 0; i < 3; ++i)
        {
            const auto admission = delays.admit("admin", from, AnyWait);
            QCOMPARE(admission.waitMs, 0);
            QVERIFY(admission.bursts.isEmpty());
        }
        QCOMPARE(delays.delayAfter(2), 0);
        const qint64 expected[] = {Minute, 3 * Minute, 7 * Minute, 15 * Minute};
        for (qint64 wait : expected)
        {
            const auto admission = delays.admit("admin", from, AnyWait);
            QVERIFY2(waitsAbout(admission, wait),
                     qPrintable(QString("%1 ms, expected %2 ms").arg(admission.waitMs).arg(wait)));
            // The address's, the sign's from there and the sign's from
            // unknown places, said once.
            QCOMPARE(admission.bursts.size(), wait == Minute ? 3 : 0);
        }
        // 15 + 16 minutes is past the cap: refused, and refused again (not counted).
        QVERIFY(delays.admit("admin", from, AnyWait).refused);
        const auto again = delays.admit("root", from, AnyWait);
        QVERIFY(again.refused);
        QVERIFY(again.waitMs > 16 * Minute);
        QVERIFY(again.waitMs <= 31 * Minute);
        // A caller that may not wait is refused before the cap, uncounted.
        SignInDelays once(1, Minute, 16 * Minute);
        QCOMPARE(once.admit("user2", from, 0).waitMs, 0);
        for (int i = 0; i < 5; ++i)
            QVERIFY(once.admit("user2", from, 0).refused);
        QVERIFY(waitsAbout(once.admit("user2", from, AnyWait), Minute));
    }

    // A guesser elsewhere never slows the sign's owner where the owner
    // signed in before, nor this machine: there attempts count by address
    // and by sign from that address. From every other place the sign's
    // attempts count together, so a guesser with many addresses or relay
    // identities gets no more checks than one address: each new place waits
    // once the sign's free attempts are spent, for that sign only.
    void guessesOfOneSignCountTogetherOutsideTheOwnersPlaces()
    {
        SignInDelays delays(2, Minute, 4 * Minute);
        for (const QString from : {"10.0.0.9", "relay peer 'owner'"})
        {
            QCOMPARE(delays.admit("admin", from, 0).waitMs, 0);
            delays.succeeded("admin", from);
        }
        // Two free attempts of the sign, then each new place waits.
        QCOMPARE(delays.admit("admin", "10.0.0.1", 0).waitMs, 0);
        QCOMPARE(delays.admit("admin", "relay peer 'guesser-1'", 0).waitMs, 0);
        for (int i = 0; i < 50; ++i)
        {
            const QString from = i % 2 == 0 ? QString("relay peer 'guesser-%1'").arg(i + 2)
                                            : QString("2001:db8:0:%1::/64").arg(i);
            QVERIFY2(delays.admit("admin", from, 0).refused, qPrintable(from));
        }
        // The places get their checks in turn, in the order they asked, one
        // delay apart; a new place comes after them (past the cap here).
        QVERIFY(waitsAbout(delays.admit("admin", "relay peer 'guesser-2'", AnyWait), Minute));
        const auto next = delays.admit("admin", "2001:db8:0:1::/64", AnyWait);
        QVERIFY(waitsAbout(next, 3 * Minute));
        const auto later = delays.admit("admin", "10.0.0.2", AnyWait);
        QVERIFY(later.refused);
        QVERIFY(later.signGuessed);
        QVERIFY(later.waitMs > 4 * Minute);
        for (const QString from : {"10.0.0.9", "relay peer 'owner'", "127.0.0.1"})
            QCOMPARE(delays.admit("admin", from, 0, from == "127.0.0.1").waitMs, 0);
        // Other signs from the guesser's places are not slowed by it.
        QCOMPARE(delays.admit("user1", "10.0.0.4", 0).waitMs, 0);
        QCOMPARE(delays.admit("user1", "relay peer 'guesser-4'", 0).waitMs, 0);
    }

    // One guesser asks all the time from one place: a new place is given
    // its turn right after the guesser's (at most two delays at the cap
    // away), told that the sign is being guessed, and checked when it comes
    // back then; the guesser gets no more checks than the delays allow.
    void newPlacesAreCheckedInTurn()
    {
        SignInDelays delays(2, Minute, 4 * Minute);
        int guesses = 0;
        const auto guess = [&]
        {
            const auto admission = delays.admit("admin", "10.9.9.9", 2000);
            guesses += admission.refused ? 0 : 1;
            return admission;
        };
        for (int i = 0; i < 100; ++i)
            guess();
        QCOMPARE(guesses, 2);
        const auto owner = delays.admit("admin", "10.0.0.7", 2000);
        QVERIFY(owner.refused);
        QVERIFY(owner.signGuessed);
        // The guesser's turn is a delay away, the owner's a delay after it.
        QVERIFY2(owner.waitMs > Minute + 2 * Minute - Minute / 2 && owner.waitMs <= 3 * Minute,
                 qPrintable(QString::number(owner.waitMs)));
        // Asking again keeps the place's turn and counts for nothing.
        for (int i = 0; i < 10; ++i)
            QVERIFY(std::abs(delays.admit("admin", "10.0.0.7", 2000).waitMs - owner.waitMs) < Minute / 2);
        for (int i = 0; i < 100; ++i)
            guess();
        QCOMPARE(guesses, 2);
        // When its turn comes the owner is checked (a caller that waits that
        // long stands for the owner coming back then); the turn is spent:
        // asking again at once, the place is given a new one, after the
        // guesser's, and is not checked meanwhile.
        QVERIFY(waitsAbout(delays.admit("admin", "10.0.0.7", AnyWait), owner.waitMs));
        const auto again = delays.admit("admin", "10.0.0.7", 0);
        QVERIFY(again.refused);
        QVERIFY(again.signGuessed);
        QVERIFY(again.turnHeld);
        QVERIFY2(again.waitMs > owner.waitMs + 4 * Minute - Minute / 2,
                 qPrintable(QString::number(again.waitMs)));

        // Guessers of junk signs from thousands of places hold every turn
        // the server hands out: a sign that signed in before still gives
        // its new places theirs.
        delays.succeeded("admin", "10.0.0.1");
        for (int i = 0; i < SignInDelays::MaxTurns + 100; ++i)
        {
            const QString junk = QString("junk-%1").arg(i);
            delays.admit(junk, QString("10.1.%1.%2").arg(i / 256).arg(i % 256), AnyWait);
            delays.admit(junk, QString("10.2.%1.%2").arg(i / 256).arg(i % 256), AnyWait);
            delays.admit(junk, QString("10.3.%1.%2").arg(i / 256).arg(i % 256), 0);
        }
        const auto late = delays.admit("admin", "10.0.0.9", 0);
        QVERIFY(late.refused);
        QVERIFY2(late.waitMs <= 3 * 4 * Minute, qPrintable(QString::number(late.waitMs)));
    }

    // Known places are kept per sign: another sign's right passwords from
    // thousands of places never push the owner's out; places stored before
    // a restart are known again; a device known for the sign is known from
    // any address, and a token this server never hands out is no device.
    void knownPlacesArePerSignAndSurviveARestart()
    {
        SignInDelays delays(1, Minute, 4 * Minute);
        QCOMPARE(delays.succeeded("admin", "10.0.0.1"), QStringList{"10.0.0.1"});
        // Stored once; again only after a while.
        QVERIFY(delays.succeeded("admin", "10.0.0.1").isEmpty());
        for (int i = 0; i < 20000; ++i)
            delays.succeeded("user1", QString("relay peer 'r-%1'").arg(i));
        const QString token(64, QLatin1Char('a'));
        const QString device = SignInDelays::devicePlace(token);
        QVERIFY(device.startsWith("device "));
        QVERIFY(!device.contains(token));
        QVERIFY(SignInDelays::devicePlace("not a token").isEmpty());
        QVERIFY(SignInDelays::devicePlace(QString(64, QLatin1Char('A'))).isEmpty());
        delays.succeeded("admin", "10.0.0.2", QString(), device);
        // The guesser spends the sign's free attempts from new places.
        for (int i = 0; i < 5; ++i)
            delays.admit("admin", QString("10.5.0.%1").arg(i), AnyWait);
        QVERIFY(delays.admit("admin", "10.5.1.1", 0).refused);
        QVERIFY(delays.knows("admin", "10.0.0.1"));
        QCOMPARE(delays.admit("admin", "10.0.0.1", 0).waitMs, 0);
        QCOMPARE(delays.admit("admin", "10.7.7.7", 0, false, device).waitMs, 0);
        QVERIFY(
            delays.admit("admin", "10.7.7.8", 0, false, SignInDelays::devicePlace(QString(64, 'b'))).refused);
        // The device is the sign's only: with it, a guesser of another sign
        // waits as from any new place, and so does one with a token that a
        // sign was given and another sign's guesser made up.
        QVERIFY(!delays.knows("user1", device));
        const QString user1Device = SignInDelays::devicePlace(QString(64, QLatin1Char('c')));
        delays.succeeded("user1", "10.0.0.3", QString(), user1Device);
        for (int i = 0; i < 5; ++i)
            delays.admit("user3", QString("10.5.2.%1").arg(i), AnyWait);
        for (const QString& token : {device, user1Device})
        {
            QVERIFY(delays.admit("user3", "10.7.7.9", 0, false, token).refused);
            QVERIFY(
                delays.admit("admin", "10.7.7.9", 0, false, token == device ? user1Device : device).refused);
        }
        QCOMPARE(delays.admit("user1", "10.7.7.9", 0, false, user1Device).waitMs, 0);

        SignInDelays restarted(1, Minute, 4 * Minute);
        restarted.loadKnown("admin", "10.0.0.1", QDateTime::currentMSecsSinceEpoch() - 3600 * 1000);
        restarted.loadKnown("admin", "10.0.0.3",
                            QDateTime::currentMSecsSinceEpoch() - SignInDelays::KnownForMs - 1);
        restarted.loadKnown("admin", device, QDateTime::currentMSecsSinceEpoch() - Minute);
        for (int i = 0; i < 5; ++i)
            restarted.admit("admin", QString("10.5.0.%1").arg(i), AnyWait);
        QVERIFY(restarted.admit("admin", "10.5.1.1", 0).refused);
        QCOMPARE(restarted.admit("admin", "10.0.0.1", 0).waitMs, 0);
        QCOMPARE(restarted.admit("admin", "10.6.6.6", 0, false, device).waitMs, 0);
        QVERIFY(!restarted.knows("admin", "10.0.0.3"));
        // A sign's own places beyond its share: the longest unused goes.
        for (int i = 0; i < SignInDelays::KnownPlacesPerSign; ++i)
            restarted.succeeded("admin", QString("10.8.0.%1").arg(i));
        QVERIFY(!restarted.knows("admin", "10.0.0.1"));
        QVERIFY(restarted.knows("admin", "10.8.0.0"));
    }

    // A sign keeps the 32 places it was signed in from last, whatever
    // they are (the 33rd pushes out the longest unused), and stores at most
    // 8 new ones a minute: the 9th new place of a minute is known but not
    // stored (a later sign-in stores it).
    void knownPlacesHaveTheirShareAndStoresTheirPace()
    {
        SignInDelays delays(1, Minute, 4 * Minute);
        const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        delays.loadKnown("admin", "10.8.1.0", hourAgo);
        int stored = 0;
        QStringList notStored;
        for (int i = 1; i < 32; ++i)
        {
            const QString place = QString("10.8.1.%1").arg(i);
            const QStringList toStore = delays.succeeded("admin", place);
            stored += toStore.size();
            if (toStore.isEmpty())
                notStored << place;
            else
                QCOMPARE(toStore, QStringList{place});
        }
        QCOMPARE(stored, 8);
        for (int i = 0; i < 32; ++i)
            QVERIFY2(delays.knows("admin", QString("10.8.1.%1").arg(i)), qPrintable(QString::number(i)));
        // A place not stored in its minute is still known.
        QVERIFY(delays.knows("admin", notStored.first()));
        delays.succeeded("admin", "10.8.2.0");
        QVERIFY(delays.knows("admin", "10.8.2.0"));
        QVERIFY(!delays.knows("admin", "10.8.1.0"));
        QVERIFY(delays.knows("admin", "10.8.1.1"));
        // Read back after a restart: the share is the same.
        SignInDelays restarted(1, Minute, 4 * Minute);
        for (int i = 0; i < 33; ++i)
            restarted.loadKnown("user1", QString("10.8.3.%1").arg(i), hourAgo + i);
        QVERIFY(!restarted.knows("user1", "10.8.3.0"));
        for (int i = 1; i < 33; ++i)
            QVERIFY2(restarted.knows("user1", QString("10.8.3.%1").arg(i)), qPrintable(QString::number(i)));
    }

    // The /64s of one IPv6 /48 are one place among the sign's turns: a
    // guesser from thousands of them holds one turn, so a new place
    // elsewhere is given the turn after it (within two delays at the cap),
    // and whichever of the site's /64s comes first takes the site's turn;
    // the sign's checks stay one delay apart. Other places hold a turn
    // each: past 64 of them a new place gets none and is told to come back
    // when the first of them is over.
    void placesOfOneSiteHoldOneTurn()
    {
        SignInDelays delays(2, Minute, 4 * Minute);
        const auto site = [](int i) { return QString("2001:db8:7:%1::/64").arg(i, 0, 16); };
        QCOMPARE(SignInDelays::turnPlaceOf(site(0x1234)), QString("2001:db8:7::/48"));
        QCOMPARE(SignInDelays::turnPlaceOf("10.0.0.7"), QString("10.0.0.7"));
        QCOMPARE(SignInDelays::turnPlaceOf("relay peer 'r'"), QString("relay peer 'r'"));
        QCOMPARE(delays.admit("admin", site(0), 0).waitMs, 0);
        QCOMPARE(delays.admit("admin", site(1), 0).waitMs, 0);
        for (int i = 2; i < 5000; ++i)
        {
            const auto guess = delays.admit("admin", site(i), 0);
            QVERIFY2(guess.refused && guess.turnHeld, qPrintable(site(i)));
            QVERIFY2(guess.waitMs <= Minute, qPrintable(QString::number(guess.waitMs)));
        }
        const auto owner = delays.admit("admin", "10.0.0.7", 0);
        QVERIFY(owner.refused);
        QVERIFY(owner.signGuessed);
        QVERIFY(owner.turnHeld);
        QVERIFY2(owner.waitMs > 3 * Minute - Minute / 2 && owner.waitMs <= 3 * Minute,
                 qPrintable(QString::number(owner.waitMs)));
        // A /64 that never asked takes the site's turn; the site's next
        // turn comes after the owner's.
        QVERIFY(waitsAbout(delays.admit("admin", site(9999), AnyWait), Minute));
        const auto next = delays.admit("admin", site(1), 0);
        QVERIFY(next.refused);
        QVERIFY2(next.waitMs > 7 * Minute - Minute / 2 && next.waitMs <= 7 * Minute,
                 qPrintable(QString::number(next.waitMs)));
        QVERIFY(waitsAbout(delays.admit("admin", "10.0.0.7", AnyWait), owner.waitMs));
        delays.succeeded("admin", "10.0.0.7");

        // 64 addresses hold the sign's turns (the first a delay away, one
        // delay after the other): a new place gets none and is told when the
        // first is over (kept for the longest delay after it comes).
        SignInDelays many(2, Minute, 4 * Minute);
        for (int i = 0; i < 2 + SignInDelays::TurnsPerSign; ++i)
        {
            const auto guess = many.admit("admin", QString("10.3.0.%1").arg(i), 0);
            QVERIFY(i < 2 ? guess.waitMs == 0 : guess.refused && guess.turnHeld);
        }
        const auto shut = many.admit("admin", "10.0.0.7", 0);
        QVERIFY(shut.refused);
        QVERIFY(shut.signGuessed);
        QVERIFY(!shut.turnHeld);
        QVERIFY2(shut.waitMs > 5 * Minute - Minute / 2 && shut.waitMs <= 5 * Minute,
                 qPrintable(QString::number(shut.waitMs)));
        // Asking again changes nothing; the places that hold turns keep them.
        QVERIFY(std::abs(many.admit("admin", "10.0.0.7", 0).waitMs - shut.waitMs) < Minute / 2);
        QVERIFY(waitsAbout(many.admit("admin", "10.3.0.2", AnyWait), Minute));
        QVERIFY(many.admit("admin", "10.0.0.8", 0).turnHeld);
    }

    // The minute's summary names each sign that failed with its count, the
    // most first, and the places each failed from, the most first; the
    // lines that say attempts begin to wait are few a minute, the rest
    // counted there. (A minute of 5 s here; the test waits for its end.)
    void failuresAreSummedUpBySign()
    {
        constexpr qint64 Window = 5000;
        SignInDelays delays(1, Minute, 4 * Minute, Window);
        for (int i = 0; i < 3; ++i)
            delays.noteFailure("user1", QString("10.0.1.%1").arg(i));
        for (int i = 0; i < 19; ++i)
            delays.noteFailure("admin", "10.0.0.9");
        for (int i = 0; i < 30; ++i)
            delays.noteFailure(QString("decoy-%1").arg(i), QString("10.0.2.%1").arg(i));
        delays.noteFailure("admin", "10.0.0.1");
        int lines = 0;
        for (int i = 0; i < 40; ++i)
            lines +=
                delays.admit(QString("junk-%1").arg(i), QString("10.1.0.%1").arg(i), AnyWait).bursts.size() +
                delays.admit(QString("junk-%1").arg(i), QString("10.1.0.%1").arg(i), AnyWait).bursts.size();
        QCOMPARE(lines, SignInDelays::BurstLinesPerMinute);
        QVERIFY(delays.takeSummary().isEmpty());
        QString summary;
        QVERIFY(QTest::qWaitFor([&] { return !(summary = delays.takeSummary()).isEmpty(); }, 4 * Window));
        qInfo("%s", qPrintable(summary));
        QVERIFY2(summary.contains(": 53 in all; sign 'admin' 20 times, from 10.0.0.9 (19), 10.0.0.1 (1); "
                                  "sign 'user1' 3 times, from 10.0.1.0 (1), 10.0.1.1 (1), 10.0.1.2 (1); "
                                  "sign 'decoy-0' 1 times"),
                 qPrintable(summary));
        QVERIFY2(summary.contains("and 24 more signs"), qPrintable(summary));
        QVERIFY2(summary.contains(QString("; %1 more lines saying that attempts begin to wait were left out")
                                      .arg(3 * 40 - SignInDelays::BurstLinesPerMinute)),
                 qPrintable(summary));
        QVERIFY(delays.takeSummary().isEmpty());
    }

    // However many signs fail more, the summary names the signs it is told
    // to name always (the administrator's), even past the signs it counts
    // one by one, and up to a few signs that signed in after their
    // failures; its line stays short.
    void summaryNamesTheAdministratorAndSignsThatSignedInAfterFailures()
    {
        constexpr qint64 Window = 2000;
        constexpr int Owners = SignInDelays::NamedSignedInAfterFailures + 4;
        SignInDelays delays(1, Minute, 4 * Minute, Window);
        delays.alwaysName("admin");
        for (int i = 0; i < Owners; ++i)
        {
            const QString origin = QString("10.0.3.%1").arg(i);
            delays.noteFailure(QString("owner-%1").arg(i, 2, 10, QLatin1Char('0')), origin);
            delays.succeeded(QString("owner-%1").arg(i, 2, 10, QLatin1Char('0')), origin);
        }
        for (int i = 0; i < 1100; ++i)
            for (int round = 0; round < 2; ++round)
                delays.noteFailure(QString("decoy-%1").arg(i), "10.0.2.1");
        delays.noteFailure("admin", "10.0.0.1");
        QString summary;
        QVERIFY(QTest::qWaitFor([&] { return !(summary = delays.takeSummary()).isEmpty(); }, 4 * Window));
        qInfo("%s", qPrintable(summary));
        QVERIFY2(summary.contains("; sign 'decoy-0' 2 times, from 10.0.2.1 (2); "), qPrintable(summary));
        QVERIFY2(summary.contains("; sign 'admin' 1 times, from 10.0.0.1 (1)"), qPrintable(summary));
        QVERIFY2(summary.contains("; sign 'owner-00' 1 times, from 10.0.3.0 (1), then signed in"),
                 qPrintable(summary));
        QCOMPARE(summary.count(", then signed in"), int(SignInDelays::NamedSignedInAfterFailures));
        QCOMPARE(summary.count("; sign '"),
                 SignInDelays::NamedSigns + 1 + SignInDelays::NamedSignedInAfterFailures);
        QVERIFY2(summary.size() < 4096, qPrintable(QString::number(summary.size())));
    }

    // A right password forgets the sign's attempts from that address and
    // lowers the address's by one beyond its own; a relayed session (sign
    // and right password from one relayed peer) is known until it fails.
    void rightPasswordAndSessions()
    {
        SignInDelays delays(2, Minute, 4 * Minute);
        for (int i = 0; i < 2; ++i)
            delays.admit("user1", "10.0.0.1", AnyWait);
        delays.succeeded("user1", "10.0.0.1");
        QCOMPARE(delays.admit("user3", "10.0.0.1", 0).waitMs, 0);
        for (int i = 0; i < 3; ++i)
            delays.admit("user3", "10.0.0.1", AnyWait);
        delays.succeeded("user3", "10.0.0.1");
        // Two of the address's attempts are left: its next one still waits.
        QVERIFY(delays.admit("user1", "10.0.0.1", AnyWait).waitMs > 0);

        const QString peer = "relay peer 'remote-1'";
        QVERIFY(!delays.signedIn("user2", peer, "hash"));
        delays.succeeded("user2", peer, "hash");
        QVERIFY(delays.signedIn("user2", peer, "hash"));
        QVERIFY(!delays.signedIn("user2", peer, "another"));
        QVERIFY(!delays.signedIn("user2", "relay peer 'remote-2'", "hash"));
        delays.failed("user2", peer);
        QVERIFY(!delays.signedIn("user2", peer, "hash"));
    }

    // Junk signs from thousands of addresses fill the tables: an entry
    // whose delay still runs is never dropped for them, so the guesser of
    // "admin" still waits. With one free attempt each junk entry's delay
    // runs too (the tables grow past their room); with five each is over at
    // once (room is made by dropping them, a batch at a time, many times).
    void fullTablesKeepRunningDelays_data()
    {
        QTest::addColumn<int>("freeAttempts");
        QTest::addColumn<int>("junk");
        QTest::newRow("junk delays running") << 1 << SignInDelays::MaxTracked + 200;
        QTest::newRow("junk delays over") << 5 << 4 * SignInDelays::MaxTracked;
    }
    void fullTablesKeepRunningDelays()
    {
        QFETCH(int, freeAttempts);
        QFETCH(int, junk);
        SignInDelays delays(freeAttempts, Minute, 4 * Minute);
        for (int i = 0; i < freeAttempts; ++i)
            delays.admit("admin", "10.0.0.1", AnyWait);
        QVERIFY(delays.admit("admin", "10.0.0.1", 0).refused);
        for (int i = 0; i < junk; ++i)
        {
            const QString junk = QString("10.%1.%2.%3").arg(1 + i / 65536).arg((i / 256) % 256).arg(i % 256);
            QCOMPARE(delays.admit(QString("junk%1").arg(i), junk, AnyWait).waitMs, 0);
        }
        QVERIFY(delays.admit("admin", "10.0.0.1", 0).refused);
        QVERIFY(waitsAbout(delays.admit("admin", "10.0.0.1", AnyWait), Minute));
    }

    void originsOfAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("origin");
        QTest::newRow("IPv4") << "192.0.2.7"
                              << "192.0.2.7";
        QTest::newRow("IPv4 mapped into IPv6") << "::ffff:192.0.2.7"
                                               << "192.0.2.7";
        QTest::newRow("IPv6 by its /64") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd"
                                         << "2001:db8:1:2::/64";
        QTest::newRow("loopback IPv6") << "::1"
                                       << "::/64";
    }
    void originsOfAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, origin);
        QCOMPARE(SignInDelays::originOf(QHostAddress(address)), origin);
    }
};

QTEST_GUILESS_MAIN(TestSignInDelays)
#include "tst_signInDelays.moc"
