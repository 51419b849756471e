// The record of punched UDP paths that guards relayed live views: what one
// record allows, how long and how many are kept, and which ports and targets
// a relayed live-view request names in either address case.
#include "vexoServerController/controller/DeviceController.h"
#include "vexoServerController/controller/PunchedPeerRecords.h"

#include <QtTest>

using ServerController::DeviceController;
using ServerController::PunchedPeerRecords;

// The records and their clock are static, shared by the whole process. Each test therefore starts
// from an empty store, and time moves only when a test changes m_now.
class TestPunchedPeers : public QObject
{
    Q_OBJECT
    qint64 m_now = 1000000;

private slots:
    void init()
    {
        // Qt Test calls init() before each test function and each data row, so a row sees just the
        // records it makes itself.
        PunchedPeerRecords::clear();
        // The clock reads m_now through this object, so a test can move time forward without
        // waiting. It must not outlive the object, which is why cleanupTestCase() takes it out
        // again.
        PunchedPeerRecords::setClockForTests([this] { return m_now; });
    }
    void cleanupTestCase() { PunchedPeerRecords::setClockForTests({}); }

    void aRecordAllowsOnlyItsSignPortAndEndpoint_data()
    {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("targetPort");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("as punched") << "user1" << 40000 << "192.0.2.10" << 50000 << true;
        // The same IPv4 host in the form in which a dual-stack socket reports it. It has to match
        // the record made with the plain address.
        QTest::newRow("IPv6-mapped target") << "user1" << 40000 << "::ffff:192.0.2.10" << 50000 << true;
        QTest::newRow("another sign") << "user2" << 40000 << "192.0.2.10" << 50000 << false;
        QTest::newRow("no sign") << "" << 40000 << "192.0.2.10" << 50000 << false;
        QTest::newRow("another local port") << "user1" << 40002 << "192.0.2.10" << 50000 << false;
        QTest::newRow("another target port") << "user1" << 40000 << "192.0.2.10" << 50002 << false;
        QTest::newRow("another target host") << "user1" << 40000 << "192.0.2.11" << 50000 << false;
        // QHostAddress does not look names up: "example.org" gives a null address, which must
        // match no record.
        QTest::newRow("target not an address") << "user1" << 40000 << "example.org" << 50000 << false;
    }
    void aRecordAllowsOnlyItsSignPortAndEndpoint()
    {
        QFETCH(QString, sign);
        QFETCH(int, localPort);
        QFETCH(QString, target);
        QFETCH(int, targetPort);
        QFETCH(bool, allowed);
        // The refused rows each differ from this record in one field, so a false result points at
        // the field that was compared.
        PunchedPeerRecords::record(40000, QHostAddress("192.0.2.10"), 50000, "user1");
        QCOMPARE(
            PunchedPeerRecords::allows(sign, quint16(localPort), QHostAddress(target), quint16(targetPort)),
            allowed);
    }

    void incompleteRecordsAreNotKept()
    {
        // Each call lacks one part: local port, target address, target port or sign. Were such a
        // record kept, a request with the same part missing could match it.
        PunchedPeerRecords::record(0, QHostAddress("192.0.2.10"), 50000, "user1");
        PunchedPeerRecords::record(40000, QHostAddress(), 50000, "user1");
        PunchedPeerRecords::record(40000, QHostAddress("192.0.2.10"), 0, "user1");
        PunchedPeerRecords::record(40000, QHostAddress("192.0.2.10"), 50000, "");
        QCOMPARE(PunchedPeerRecords::count(), 0);
    }

    void recordsGoAfterTheirTime()
    {
        PunchedPeerRecords::record(40000, QHostAddress("192.0.2.10"), 50000, "user1");
        // Puts the second record half a period after the first, so that one can expire while the
        // other is still valid.
        m_now += PunchedPeerRecords::KeepMs / 2;
        PunchedPeerRecords::record(40002, QHostAddress("192.0.2.10"), 50002, "user1");
        // The first record is now KeepMs - 1 old, the last moment at which it counts. The two
        // halves add up to the full period only if KeepMs is even.
        m_now += PunchedPeerRecords::KeepMs / 2 - 1;
        QVERIFY(PunchedPeerRecords::allows("user1", 40000, QHostAddress("192.0.2.10"), 50000));
        // At exactly KeepMs the first record is over, while the second is only half a period old.
        m_now += 1;
        QVERIFY(!PunchedPeerRecords::allows("user1", 40000, QHostAddress("192.0.2.10"), 50000));
        QVERIFY(PunchedPeerRecords::allows("user1", 40002, QHostAddress("192.0.2.10"), 50002));
        // The count leaves out expired records, so one of the two remains.
        QCOMPARE(PunchedPeerRecords::count(), 1);
        // The second record is now one and a half periods old.
        m_now += PunchedPeerRecords::KeepMs;
        QCOMPARE(PunchedPeerRecords::count(), 0);
    }

    // Beyond the bound the oldest records go first; a port punched again
    // holds only its newest record.
    void recordsAreBoundedInNumber()
    {
        const int max = PunchedPeerRecords::MaxRecords;
        // The loop includes max, so it makes max + 1 records, one more than fit. Port 10000 is the
        // oldest and gives way; 10001 up to 10000 + max stay. The ports are 16 bits wide, so max
        // may not exceed 55535.
        for (int i = 0; i <= max; ++i)
            PunchedPeerRecords::record(quint16(10000 + i), QHostAddress("192.0.2.10"), 50000, "user1");
        QCOMPARE(PunchedPeerRecords::count(), max);
        QVERIFY(!PunchedPeerRecords::allows("user1", 10000, QHostAddress("192.0.2.10"), 50000));
        QVERIFY(PunchedPeerRecords::allows("user1", 10001, QHostAddress("192.0.2.10"), 50000));
        QVERIFY(PunchedPeerRecords::allows("user1", quint16(10000 + max), QHostAddress("192.0.2.10"), 50000));

        // Port 10001 already has a record for user1. The new one replaces it instead of adding to
        // the store, so the count stays at max and user1 loses the path although its time is not
        // over.
        PunchedPeerRecords::record(10001, QHostAddress("192.0.2.20"), 50010, "user2");
        QCOMPARE(PunchedPeerRecords::count(), max);
        QVERIFY(!PunchedPeerRecords::allows("user1", 10001, QHostAddress("192.0.2.10"), 50000));
        QVERIFY(PunchedPeerRecords::allows("user2", 10001, QHostAddress("192.0.2.20"), 50010));
    }

    // The sender's parameters of a relayed view in both address cases, and
    // whether the records of what the server's peers punched allow them.
    void relayedViewParametersAndTheirCheck_data()
    {
        QTest::addColumn<QJsonObject>("rtp");
        QTest::addColumn<QJsonObject>("rtcp");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<bool>("allowed");
        // Server peers: RTP local 40000 (public 61000), RTCP local 40001
        // (public 61001). Client: local 10.0.0.5:5000/5001, public
        // 198.51.100.7:7000/7001.
        const QJsonObject clientRtp{{"yourGlobalIp", "198.51.100.7"},  {"yourGlobalPort", 7000},
                                    {"yourLocalIp", "10.0.0.5"},       {"yourLocalPort", 5000},
                                    {"remoteGlobalIp", "203.0.113.1"}, {"remoteGlobalPort", 61000},
                                    {"remoteLocalPort", 40000}};
        // Differs from the RTP object only in its ports, each one higher.
        const QJsonObject clientRtcp{{"yourGlobalIp", "198.51.100.7"},  {"yourGlobalPort", 7001},
                                     {"yourLocalIp", "10.0.0.5"},       {"yourLocalPort", 5001},
                                     {"remoteGlobalIp", "203.0.113.1"}, {"remoteGlobalPort", 61001},
                                     {"remoteLocalPort", 40001}};
        const QVariantMap apart{{"isP2PMode", true},          {"remoteIP", "198.51.100.7"},
                                {"remoteRtpVideoPort", 7000}, {"remoteRtcpVideoPort", 7001},
                                {"localRtpPort", 40000},      {"localRtcpPort", 40001},
                                {"localRtpVideoPort", 5000}};
        QTest::newRow("two public addresses") << clientRtp << clientRtcp << apart << true;

        // Only the RTP object is changed, and the expected "remoteIP" changes with it: the target
        // host is taken from the RTP side.
        QJsonObject rtpWrongTarget = clientRtp;
        rtpWrongTarget["yourGlobalIp"] = "198.51.100.8";
        QVariantMap wrongTarget = apart;
        wrongTarget["remoteIP"] = "198.51.100.8";
        QTest::newRow("another host") << rtpWrongTarget << clientRtcp << wrongTarget << false;

        // The RTP path still has its record here, so the refusal shows that the RTCP path is
        // checked as well.
        QJsonObject rtcpWrongPort = clientRtcp;
        rtcpWrongPort["yourGlobalPort"] = 7003;
        QVariantMap wrongPort = apart;
        wrongPort["remoteRtcpVideoPort"] = 7003;
        QTest::newRow("another RTCP port") << clientRtp << rtcpWrongPort << wrongPort << false;

        // The target is right, but no record exists for local port 40100.
        QJsonObject rtpOtherLocal = clientRtp;
        rtpOtherLocal["remoteLocalPort"] = 40100;
        QVariantMap otherLocal = apart;
        otherLocal["localRtpPort"] = 40100;
        QTest::newRow("a port nobody punched") << rtpOtherLocal << clientRtcp << otherLocal << false;

        // One public address: the client's local endpoint, the server peers'
        // public port numbers (here equal to their local ones, as on a LAN
        // without port mapping), no SDP port rewrite.
        QJsonObject sameRtp = clientRtp, sameRtcp = clientRtcp;
        // Edits both objects in place. "remoteGlobalIp" becomes equal to "yourGlobalIp", which
        // puts both sides behind one public address, and the global ports become 40000 and 40001.
        for (QJsonObject* o : {&sameRtp, &sameRtcp})
        {
            (*o)["remoteGlobalIp"] = "198.51.100.7";
            (*o)["remoteGlobalPort"] = (*o)["remoteLocalPort"];
        }
        const QVariantMap together{{"isP2PMode", true},          {"remoteIP", "10.0.0.5"},
                                   {"remoteRtpVideoPort", 5000}, {"remoteRtcpVideoPort", 5001},
                                   {"localRtpPort", 40000},      {"localRtcpPort", 40001}};
        QTest::newRow("one public address") << sameRtp << sameRtcp << together << true;

        // Without either global address both count as the same: the local
        // endpoint is the target.
        QJsonObject noGlobalRtp = sameRtp;
        noGlobalRtp.remove("yourGlobalIp");
        noGlobalRtp.remove("remoteGlobalIp");
        QTest::newRow("no global addresses") << noGlobalRtp << sameRtcp << together << true;

        // Absent fields turn into an empty address and port 0. Incomplete records are not kept, so
        // nothing can match these values.
        const QVariantMap nothing{{"isP2PMode", true},        {"remoteIP", ""},    {"remoteRtpVideoPort", 0},
                                  {"remoteRtcpVideoPort", 0}, {"localRtpPort", 0}, {"localRtcpPort", 0}};
        QTest::newRow("no address objects") << QJsonObject() << QJsonObject() << nothing << false;
    }
    void relayedViewParametersAndTheirCheck()
    {
        QFETCH(QJsonObject, rtp);
        QFETCH(QJsonObject, rtcp);
        QFETCH(QVariantMap, expected);
        QFETCH(bool, allowed);
        // The key is expected only where the public addresses differ, so its absence marks the
        // rows that use the local endpoint.
        const bool onePublicAddress = !expected.contains("localRtpVideoPort");
        // What the server's two peers punched towards.
        const QHostAddress client(onePublicAddress ? "10.0.0.5" : "198.51.100.7");
        // The records hold the true endpoints of the case, whatever the row asks for. The rows
        // with a wrong host or port are thereby measured against what was really punched.
        PunchedPeerRecords::record(40000, client, onePublicAddress ? 5000 : 7000, "user1");
        PunchedPeerRecords::record(40001, client, onePublicAddress ? 5001 : 7001, "user1");

        const QMap<QString, QVariant> params = DeviceController::p2pNetParams(rtp, rtcp);
        // Comparing the whole map also catches a key too many or too few.
        QCOMPARE(QVariantMap(params), expected);
        // The sign and the parameters are checked together: RTP and RTCP each need a record of
        // this sign.
        QCOMPARE(DeviceController::punchedFor("user1", params), allowed);
        // The same parameters under a sign without records are refused in every row, even where
        // user1 is allowed.
        QVERIFY(!DeviceController::punchedFor("user2", params));
    }
};

QTEST_GUILESS_MAIN(TestPunchedPeers)
#include "tst_punchedPeers.moc"
