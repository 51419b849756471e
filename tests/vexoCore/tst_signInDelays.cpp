// The password guessing delays: who waits how long, who is told to try
// later, who is left alone (the sign's owner elsewhere), what a full table
// keeps, and how origins are told apart. Delays of minutes make the few
// milliseconds the test itself takes negligible; what waits is a new place
// coming back to join the line (a second), a place in the line that stops
// coming back until it is given up, a place told that the line is full
// until it may come back, and the summary's minute (shortened): each for
// the condition it checks.
#include "vexoCore/serverNetwork/SignInDelays.h"

#include <QDateTime>
#include <QtTest>

#include <cstdlib>

using VexoCore::SignInDelays;
using Standing = SignInDelays::Admission::Standing;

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
        // Nobody came back to wait in line: the next checks go to whoever
        // asks when they may run, one delay apart.
        QVERIFY(waitsAbout(delays.admit("admin", "relay peer 'guesser-2'", AnyWait), Minute));
        const auto next = delays.admit("admin", "2001:db8:0:1::/64", AnyWait);
        QVERIFY(waitsAbout(next, 3 * Minute));
        // Past the cap: told to come back to join the line.
        const auto later = delays.admit("admin", "10.0.0.2", AnyWait);
        QVERIFY(later.refused);
        QVERIFY(later.signGuessed);
        QCOMPARE(later.standing, Standing::ComeBack);
        for (const QString from : {"10.0.0.9", "relay peer 'owner'", "127.0.0.1"})
            QCOMPARE(delays.admit("admin", from, 0, from == "127.0.0.1").waitMs, 0);
        // Other signs from the guesser's places are not slowed by it.
        QCOMPARE(delays.admit("user1", "10.0.0.4", 0).waitMs, 0);
        QCOMPARE(delays.admit("user1", "relay peer 'guesser-4'", 0).waitMs, 0);
    }

    // One guesser asks all the time from one place. A new place is told to
    // come back shortly; coming back, it joins the line (before the
    // guesser, whose own attempts keep it out until its next check), is
    // told how many wait before it and when its turn comes, keeps its
    // place while it comes back, and is checked at its turn (a caller that
    // waits that long stands for the place coming back then); a later
    // place comes after it, and the guesser gets no more checks than the
    // delays allow.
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
        QCOMPARE(owner.standing, Standing::ComeBack);
        QCOMPARE(owner.waitMs, SignInDelays::ComeBackMs);
        SignInDelays::Admission inLine;
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                guess();
                return (inLine = delays.admit("admin", "10.0.0.7", 2000)).standing == Standing::InLine;
            },
            10000));
        QCOMPARE(inLine.ahead, 0);
        // The sign's next check is a delay away; the owner comes back well
        // before it to keep its place.
        QVERIFY2(inLine.turnInMs > Minute - Minute / 2 && inLine.turnInMs <= Minute,
                 qPrintable(QString::number(inLine.turnInMs)));
        QCOMPARE(inLine.waitMs, SignInDelays::KeepMs);
        const auto guesser = guess();
        QVERIFY(!guesser.signGuessed);
        QVERIFY(guesser.waitMs > Minute - Minute / 2);
        for (int i = 0; i < 10; ++i)
        {
            const auto again = delays.admit("admin", "10.0.0.7", 2000);
            QCOMPARE(again.ahead, 0);
            QVERIFY(std::abs(again.turnInMs - inLine.turnInMs) < Minute / 2);
        }
        for (int i = 0; i < 100; ++i)
            guess();
        QCOMPARE(guesses, 2);
        // A place that joins now comes after it, a longer delay later.
        SignInDelays::Admission second;
        QVERIFY(QTest::qWaitFor(
            [&] { return (second = delays.admit("admin", "10.0.0.8", 0)).standing == Standing::InLine; },
            10000));
        QCOMPARE(second.ahead, 1);
        QVERIFY2(second.turnInMs > 3 * Minute - Minute / 2 && second.turnInMs <= 3 * Minute,
                 qPrintable(QString::number(second.turnInMs)));
        // The owner's turn; its place is spent: asking again it is a new place.
        QVERIFY(waitsAbout(delays.admit("admin", "10.0.0.7", AnyWait), inLine.turnInMs));
        QCOMPARE(delays.admit("admin", "10.0.0.7", 0).standing, Standing::ComeBack);
        QCOMPARE(delays.admit("admin", "10.0.0.8", 0).ahead, 0);

        // Guessers of junk signs from thousands of places ask: a sign that
        // signed in before still gives its new places theirs.
        delays.succeeded("admin", "10.0.0.1");
        for (int i = 0; i < SignInDelays::MaxTurns + 100; ++i)
        {
            const QString junk = QString("junk-%1").arg(i);
            for (int j = 1; j <= 3; ++j)
                delays.admit(junk, QString("10.%1.%2.%3").arg(j).arg(i / 256).arg(i % 256),
                             j < 3 ? AnyWait : 0);
        }
        const auto late = delays.admit("admin", "10.0.0.9", 0);
        QVERIFY(late.refused);
        QCOMPARE(late.standing, Standing::ComeBack);
    }

    // A guesser asks once from each of thousands of places and never comes
    // back: it holds no place in the line, so a new place that comes back
    // is checked at the sign's next check; so is one whose place in the
    // line was taken by a guesser that stopped coming back, once that
    // place is given up (told to come back and GraceMs late).
    void placesThatDoNotComeBackHoldNobodyUp()
    {
        SignInDelays delays(2, Minute, 4 * Minute);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(delays.admit("admin", QString("10.1.0.%1").arg(i), 0).waitMs, 0);
        for (int i = 0; i < 5000; ++i)
        {
            const auto guess = delays.admit("admin", QString("10.2.%1.%2").arg(i / 256).arg(i % 256), 0);
            QVERIFY(guess.refused && guess.standing == Standing::ComeBack);
        }
        SignInDelays::Admission owner = delays.admit("admin", "10.0.0.7", 0);
        QCOMPARE(owner.standing, Standing::ComeBack);
        QVERIFY(QTest::qWaitFor(
            [&] { return (owner = delays.admit("admin", "10.0.0.7", 0)).standing != Standing::ComeBack; },
            10000));
        QCOMPARE(owner.standing, Standing::InLine);
        QCOMPARE(owner.ahead, 0);
        QVERIFY2(owner.turnInMs <= Minute, qPrintable(QString::number(owner.turnInMs)));
        QVERIFY(waitsAbout(delays.admit("admin", "10.0.0.7", AnyWait), owner.turnInMs));

        // A guesser joins the line and stops coming: the next place waits
        // behind it only until it is GraceMs late.
        SignInDelays::Admission stopped;
        QVERIFY(QTest::qWaitFor(
            [&] { return (stopped = delays.admit("admin", "10.3.0.1", 0)).standing == Standing::InLine; },
            10000));
        SignInDelays::Admission next;
        QVERIFY(QTest::qWaitFor(
            [&] { return (next = delays.admit("admin", "10.0.0.8", 0)).standing == Standing::InLine; },
            10000));
        QCOMPARE(next.ahead, 1);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QTest::qWaitFor([&] { return (next = delays.admit("admin", "10.0.0.8", 0)).ahead == 0; },
                                2 * (SignInDelays::KeepMs + SignInDelays::GraceMs)));
        QVERIFY2(clock.elapsed() <= stopped.waitMs + SignInDelays::GraceMs + 1000,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(next.standing, Standing::InLine);
        QVERIFY2(next.turnInMs <= stopped.turnInMs, qPrintable(QString::number(next.turnInMs)));
        // The stopped guesser is a new place again.
        QCOMPARE(delays.admit("admin", "10.3.0.1", 0).standing, Standing::ComeBack);
    }

    // A place told its turn's time (once it is within KeepMs and those
    // before it have theirs) is checked when it comes back then, whoever
    // else asks meanwhile; one that asks early is told the same time.
    void aTurnToldIsKept()
    {
        constexpr qint64 Delay = 1500;
        SignInDelays delays(1, Delay, Delay);
        QCOMPARE(delays.admit("admin", "10.1.0.1", 0).waitMs, 0);
        const auto joined = [&](const QString& from)
        {
            SignInDelays::Admission admission;
            QTest::qWaitFor(
                [&]
                {
                    admission = delays.admit("admin", from, 0);
                    return admission.standing != Standing::ComeBack;
                },
                10000);
            return admission;
        };
        QElapsedTimer clock;
        clock.start();
        const auto first = joined("10.0.0.7");
        const qint64 firstAt = clock.elapsed() + first.waitMs;
        QCOMPARE(first.standing, Standing::Turn);
        const auto second = joined("10.0.0.8");
        QCOMPARE(second.standing, Standing::Turn);
        const qint64 secondAt = clock.elapsed() + second.waitMs;
        QVERIFY2(secondAt - firstAt >= Delay - 100, qPrintable(QString::number(secondAt - firstAt)));
        // Others ask and come back meanwhile, from many places: none is
        // checked before the two turns are.
        int others = 0;
        bool firstChecked = false;
        bool secondChecked = false;
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                for (int i = 0; i < 20; ++i)
                    others += delays.admit("admin", QString("10.2.0.%1").arg(i), 0).refused ? 0 : 1;
                const qint64 now = clock.elapsed();
                if (!firstChecked && now >= firstAt)
                {
                    const auto back = delays.admit("admin", "10.0.0.7", 0);
                    firstChecked = !back.refused;
                    if (!firstChecked)
                        qWarning() << "first back at" << now << "told" << back.waitMs;
                }
                if (!secondChecked && now >= secondAt)
                {
                    const auto back = delays.admit("admin", "10.0.0.8", 0);
                    secondChecked = !back.refused;
                    if (!secondChecked)
                        qWarning() << "second back at" << now << "told" << back.waitMs;
                }
                return (firstChecked && secondChecked) || now > secondAt + SignInDelays::GraceMs;
            },
            30000));
        QVERIFY(firstChecked);
        QVERIFY(secondChecked);
        QCOMPARE(others, 0);
    }

    // The /64s of one IPv6 /48 are one place: a guesser from thousands of
    // them holds one place in the line, which whichever of the site's /64s
    // comes first takes. Past 64 places in the line, one that comes back is
    // told that every place is taken and when to come back; the room that
    // frees is kept for it, not given to a place that came back later.
    void placesOfOneSiteHoldOnePlace()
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
            QVERIFY2(guess.refused && guess.standing == Standing::ComeBack, qPrintable(site(i)));
            QVERIFY2(guess.waitMs <= SignInDelays::ComeBackMs, qPrintable(QString::number(guess.waitMs)));
        }
        QCOMPARE(delays.admit("admin", "10.0.0.7", 0).standing, Standing::ComeBack);
        // A /64 that never asked comes back for the site.
        QVERIFY(QTest::qWaitFor(
            [&] { return delays.admit("admin", site(9999), 0).standing == Standing::InLine; }, 10000));
        SignInDelays::Admission owner;
        QVERIFY(QTest::qWaitFor(
            [&] { return (owner = delays.admit("admin", "10.0.0.7", 0)).standing == Standing::InLine; },
            10000));
        QCOMPARE(owner.ahead, 1);
        QCOMPARE(delays.admit("admin", site(77), 0).ahead, 0);
        QVERIFY(waitsAbout(delays.admit("admin", site(1), AnyWait), Minute));
        QVERIFY(waitsAbout(delays.admit("admin", "10.0.0.7", AnyWait), owner.turnInMs));

        // 64 places come back and fill the line.
        SignInDelays many(2, Minute, 4 * Minute);
        const auto address = [](int i) { return QString("10.3.0.%1").arg(i); };
        for (int i = 0; i < 2 + SignInDelays::TurnsPerSign; ++i)
        {
            const auto guess = many.admit("admin", address(i), 0);
            QVERIFY(i < 2 ? guess.waitMs == 0 : guess.standing == Standing::ComeBack);
        }
        many.admit("admin", "10.0.0.7", 0);
        many.admit("admin", "10.0.0.8", 0);
        QVERIFY(QTest::qWaitFor(
            [&] { return many.admit("admin", address(2), 0).standing == Standing::InLine; }, 10000));
        for (int i = 3; i < 2 + SignInDelays::TurnsPerSign; ++i)
            QCOMPARE(many.admit("admin", address(i), 0).standing, Standing::InLine);
        const auto shut = many.admit("admin", "10.0.0.7", 0);
        QCOMPARE(shut.standing, Standing::Full);
        QVERIFY(shut.signGuessed);
        QCOMPARE(shut.waitMs, SignInDelays::KeepMs);
        // The first in the line is checked: its room is kept for the place
        // told first, whoever else comes back meanwhile.
        QVERIFY(waitsAbout(many.admit("admin", address(2), AnyWait), Minute));
        QCOMPARE(many.admit("admin", "10.0.0.8", 0).standing, Standing::Full);
        QCOMPARE(many.admit("admin", "10.0.0.7", 0).standing, Standing::Full);
        SignInDelays::Admission joined;
        QVERIFY(QTest::qWaitFor(
            [&] { return (joined = many.admit("admin", "10.0.0.7", 0)).standing != Standing::Full; },
            2 * SignInDelays::KeepMs));
        QCOMPARE(joined.standing, Standing::InLine);
        QCOMPARE(joined.ahead, SignInDelays::TurnsPerSign - 1);
        QCOMPARE(many.admit("admin", "10.0.0.8", 0).standing, Standing::Full);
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
