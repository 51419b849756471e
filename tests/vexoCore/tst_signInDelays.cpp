// The password guessing delays: who waits how long, who is told to try
// later, who is left alone (the sign's owner elsewhere), what a full table
// keeps, and how origins are told apart. Delays of minutes make the few
// milliseconds the test itself takes negligible; nothing waits.
#include "vexoCore/serverNetwork/SignInDelays.h"

#include <QtTest>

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
            // The address's and the sign's from there, said once.
            QCOMPARE(admission.bursts.size(), wait == Minute ? 2 : 0);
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

    // A guesser elsewhere never slows the sign's owner: attempts count by
    // address and by sign from that address, not by the sign alone.
    void ownerElsewhereIsCheckedAtOnce()
    {
        SignInDelays delays(2, Minute, 4 * Minute);
        for (const QString from : {"10.0.0.1", "10.0.0.2", "relay peer 'guesser'"})
            for (int i = 0; i < 4; ++i)
                delays.admit("admin", from, AnyWait);
        for (const QString from : {"127.0.0.1", "10.0.0.3", "2001:db8::/64", "relay peer 'owner'"})
            QCOMPARE(delays.admit("admin", from, 0).waitMs, 0);
        // The guesser's address waits for any sign.
        QVERIFY(delays.admit("user1", "10.0.0.1", 0).refused);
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
    // "admin" still waits.
    void fullTablesKeepRunningDelays()
    {
        SignInDelays delays(1, Minute, 4 * Minute);
        delays.admit("admin", "10.0.0.1", AnyWait);
        QVERIFY(delays.admit("admin", "10.0.0.1", 0).refused);
        for (int i = 0; i < SignInDelays::MaxTracked + 200; ++i)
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
