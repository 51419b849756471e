// The password guessing delays: who waits how long, who is refused, who is
// left alone, and how origins are told apart. Delays of minutes make the few
// milliseconds the test itself takes negligible; nothing waits.
#include "vexoCore/serverNetwork/SignInDelays.h"

#include <QtTest>

using VexoCore::SignInDelays;

namespace
{
constexpr qint64 Minute = 60 * 1000;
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
    // Three free attempts, then the delays double (1, 2, 4 minutes, capped
    // at 4): attempts made together are checked one delay apart, and one
    // that would wait past the cap is refused without being counted.
    void attemptsTogetherAreCheckedOneDelayApart()
    {
        SignInDelays delays(3, Minute, 4 * Minute);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(delays.admit("admin", "10.0.0.1").waitMs, 0);
        const auto fourth = delays.admit("admin", "10.0.0.1");
        QVERIFY(waitsAbout(fourth, Minute));
        QCOMPARE(fourth.bursts.size(), 2); // the sign's and the address's, once
        const auto fifth = delays.admit("admin", "10.0.0.1");
        QVERIFY(waitsAbout(fifth, 3 * Minute));
        QVERIFY(fifth.bursts.isEmpty());
        QVERIFY(delays.admit("admin", "10.0.0.1").refused); // 3 + 4 minutes
        QVERIFY(delays.admit("admin", "10.0.0.9").refused); // the sign alone
        QVERIFY(delays.admit("root", "10.0.0.1").refused);  // the address alone
        // Other signs from other addresses never wait.
        QCOMPARE(delays.admit("user1", "10.0.0.2").waitMs, 0);
    }

    // An attempt that may not wait is refused and not counted.
    void attemptsThatMayNotWaitAreRefusedUncounted()
    {
        SignInDelays delays(1, Minute, 4 * Minute);
        QCOMPARE(delays.admit("user2", "relay peer 'a'", false).waitMs, 0);
        for (int i = 0; i < 5; ++i)
            QVERIFY(delays.admit("user2", "relay peer 'a'", false).refused);
        // Uncounted: the delay has not grown past the first.
        QVERIFY(waitsAbout(delays.admit("user2", "relay peer 'a'"), Minute));
    }

    // A right password forgets the sign's failures; the origin's next
    // attempt is free again, and only that one.
    void rightPasswordForgetsTheSign()
    {
        SignInDelays delays(2, Minute, 4 * Minute);
        for (int i = 0; i < 3; ++i)
            delays.admit("user1", "10.0.0.1");
        delays.succeeded("user1", "10.0.0.1");
        QCOMPARE(delays.admit("user1", "10.0.0.7").waitMs, 0);
        QCOMPARE(delays.admit("user3", "10.0.0.1").waitMs, 0);
        QVERIFY(delays.admit("user3", "10.0.0.1").waitMs > 0);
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
