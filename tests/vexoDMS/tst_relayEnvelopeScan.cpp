// The quick look at a relay frame's text that lets a frame without the key
// be dropped unparsed: it names the key and sender of each envelope exactly
// as the full parse reads them, and the envelope's own text, and gives up on every text it cannot be
// sure of (so that such a frame is parsed whole).
#include "vexoDMS/clientp2p/network/RelayEnvelopeScan.h"

#include "vexoCore/JsonText.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>

using VexoServerMediaClientP2P::RelayEnvelopeScan;

// The rows, after the class (the raw texts are kept away from moc's reading).
void addScanRows();
void addFirstRows();

class TestRelayEnvelopeScan : public QObject
{
    Q_OBJECT

private slots:
    void scanAgreesWithTheFullParseOrGivesUp_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("scanned");
        addScanRows();
    }
    void scanAgreesWithTheFullParseOrGivesUp()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, scanned);
        std::vector<RelayEnvelopeScan::Envelope> envelopes;
        QCOMPARE(RelayEnvelopeScan::scan(text, envelopes), scanned);
        if (!scanned)
        {
            QVERIFY(envelopes.empty());
            return;
        }
        // What it names is what the full parse reads.
        const QJsonDocument doc = VexoCore::JsonText::parse(text);
        QVERIFY(doc.isArray());
        const QJsonArray array = doc.array();
        QCOMPARE(int(envelopes.size()), array.size());
        for (int i = 0; i < array.size(); ++i)
        {
            const QJsonObject message = array.at(i).toObject();
            QCOMPARE(message.value("FN").toString(), QString("tcpRelay_srRequest"));
            // The key compares equal to what the full parse reads, and to
            // nothing else; one that is no text reads as the empty text.
            const RelayEnvelopeScan::Envelope& scannedOne = envelopes[size_t(i)];
            const QString key = message.value("key").toString();
            if (scannedOne.keyForm == RelayEnvelopeScan::Envelope::KeyForm::Plain)
                QCOMPARE(QString(scannedOne.key), key);
            QVERIFY(RelayEnvelopeScan::keyIs(scannedOne, key.toUtf8()));
            QVERIFY(!RelayEnvelopeScan::keyIs(scannedOne, key.toUtf8() + "0"));
            QVERIFY(key.isEmpty() ||
                    !RelayEnvelopeScan::keyIs(scannedOne, key.left(key.size() - 1).toUtf8()));
            QCOMPARE(RelayEnvelopeScan::keyIs(scannedOne, QByteArray()), key.isEmpty());
            QCOMPARE(QString(envelopes[size_t(i)].sender), message.value("senderSign").toString());
            // Its own text parses alone into the same envelope (a keyed one
            // is parsed so, without the rest of the frame).
            const RelayEnvelopeScan::Envelope& envelope = envelopes[size_t(i)];
            QVERIFY(envelope.begin >= 0 && envelope.begin < envelope.end && envelope.end <= text.size());
            const QJsonDocument alone =
                VexoCore::JsonText::parse(text.mid(envelope.begin, envelope.end - envelope.begin));
            QVERIFY2(alone.isObject(), text.mid(envelope.begin, envelope.end - envelope.begin).constData());
            QCOMPARE(alone.object(), message);
        }
    }

    // The start of a frame alone (the rest never inflated) tells a relayed
    // request's sender and key only when they are all in it, as the full
    // parse reads them; the relay's own messages are told apart; whatever
    // is cut short or unlike an envelope tells nothing.
    void headTellsTheFirstRequestOrNothing_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QByteArray>("key");
        addFirstRows();
    }
    void headTellsTheFirstRequestOrNothing()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, first);
        QFETCH(QString, sender);
        QFETCH(QByteArray, key);
        RelayEnvelopeScan::Envelope envelope;
        QCOMPARE(int(RelayEnvelopeScan::first(head, envelope)), first);
        if (first != int(RelayEnvelopeScan::First::Request))
            return;
        QCOMPARE(QString(envelope.sender), sender);
        QVERIFY(RelayEnvelopeScan::keyIs(envelope, key));
        QVERIFY(!RelayEnvelopeScan::keyIs(envelope, key + "0"));
    }
};

QTEST_GUILESS_MAIN(TestRelayEnvelopeScan)
#include "tst_relayEnvelopeScan.moc"

void addScanRows()
{
    const QByteArray fn = R"("FN":"tcpRelay_srRequest")";
    const auto one = [&](const QByteArray& rest) { return "[{" + fn + "," + rest + "}]"; };
    QTest::newRow("one envelope") << one(R"("senderSign":"p1","key":"abc","wrappedMessage":{"FN":"x"})")
                                  << true;
    QTest::newRow("members in another order, spaces")
        << QByteArray(R"( [ { "wrappedMessage" : { "key" : "inner", "a" : [1, "}]", {"b":null}] } ,)"
                      R"( "key" : "k" , "senderSign" : "s" , "FN" : "tcpRelay_srRequest" } ] )")
        << true;
    QTest::newRow("three envelopes") << QByteArray("[{" + fn + R"(,"senderSign":"a","key":"1"},{)" + fn +
                                                   R"(,"senderSign":"b","key":"2","n":-1.5e3},{)" + fn +
                                                   R"(,"senderSign":"a","key":"","w":true})" + "]")
                                     << true;
    QTest::newRow("escaped quote in another member")
        << one(R"("senderSign":"p","key":"k","note":"a\"}],{\\")") << true;
    // A key with escapes or other characters, or no text, is read as the full
    // parse reads it.
    QTest::newRow("key with an escape") << one(R"("senderSign":"p","key":"k\u0065y")") << true;
    QTest::newRow("key with escapes at its ends")
        << one(R"("key":"\"k\\","senderSign":"p","wrappedMessage":{"a":"\""})") << true;
    QTest::newRow("key with escapes the parser reads as their letter")
        << one(R"("key":"\a\q\u0030","senderSign":"p")") << true;
    QTest::newRow("key of every escape")
        << one(R"("key":"\/\b\f\n\r\t\u00e9\ud83d\ude00\u0041\u004a","senderSign":"p")") << true;
    QTest::newRow("key with an escaped quote before a long text")
        << one(R"("key":"\"x\u0022)" + QByteArray(2000, 'a') + R"(","senderSign":"p")") << true;
    QTest::newRow("a hash written with escapes")
        << one(R"("senderSign":"p","key":"\u0030\u0061b)" + QByteArray(125, 'c') + R"(")") << true;
    QTest::newRow("key an object") << one(R"("senderSign":"p","key":{"a":"\"}"})") << true;
    QTest::newRow("key null") << one(R"("senderSign":"p","key":null)") << true;
    QTest::newRow("key empty") << one(R"("senderSign":"p","key":"")") << true;
    QTest::newRow("name with an escape") << one(R"("senderSign":"p","k\u0065y":"x","key":"y")") << false;
    QTest::newRow("key twice") << one(R"("senderSign":"p","key":"x","key":"y")") << false;
    QTest::newRow("FN twice") << one(R"("senderSign":"p","key":"x","FN":"tcpRelay_srRequest")") << false;
    QTest::newRow("key not a string") << one(R"("senderSign":"p","key":7)") << true;
    QTest::newRow("key not ASCII") << one("\"senderSign\":\"p\",\"key\":\"\xc3\xa9\"") << true;
    QTest::newRow("sender with an escape") << one(R"("senderSign":"\u0070","key":"k")") << false;
    QTest::newRow("no sender") << one(R"("key":"x")") << false;
    QTest::newRow("key only inside the request")
        << one(R"("senderSign":"p","wrappedMessage":{"key":"x"})") << false;
    QTest::newRow("another message beside")
        << QByteArray("[{" + fn + R"(,"senderSign":"p","key":"x"},{"FN":"userSession_saPing"}])") << false;
    QTest::newRow("another FN") << QByteArray(
                                       R"([{"FN":"tcpRelay_srSessionEnded","senderSign":"p","key":"x"}])")
                                << false;
    QTest::newRow("empty array") << QByteArray("[]") << false;
    QTest::newRow("not an array") << QByteArray("{" + fn + R"(,"senderSign":"p","key":"x"})") << false;
    QTest::newRow("a message not an object")
        << QByteArray("[{" + fn + R"(,"senderSign":"p","key":"x"},1])") << false;
    QTest::newRow("text after the array")
        << QByteArray("[{" + fn + R"(,"senderSign":"p","key":"x"}] [])") << false;
    QTest::newRow("cut short") << QByteArray("[{" + fn + R"(,"senderSign":"p","key":"x"})") << false;
}

void addFirstRows()
{
    const int request = int(RelayEnvelopeScan::First::Request);
    const int other = int(RelayEnvelopeScan::First::OtherMessage);
    const int unknown = int(RelayEnvelopeScan::First::Unknown);
    // As the relay writes an envelope: its members in the order of their names.
    const QByteArray envelope =
        R"([{"FN":"tcpRelay_srRequest","key":"k1","senderSign":"peer-7","wrappedMessage":{"FN":"device_trGetList","pad":"aaaa"}}])";
    QTest::newRow("whole envelope") << envelope << request << "peer-7" << QByteArray("k1");
    QTest::newRow("cut inside the request")
        << envelope.left(envelope.indexOf("device")) << request << "peer-7" << QByteArray("k1");
    QTest::newRow("cut inside the sender")
        << envelope.left(envelope.indexOf("peer-7") + 3) << unknown << QString() << QByteArray();
    QTest::newRow("cut inside the key")
        << envelope.left(envelope.indexOf("k1") + 1) << unknown << QString() << QByteArray();
    QTest::newRow("cut just after the key")
        << envelope.left(envelope.indexOf("k1") + 3) << unknown << QString() << QByteArray();
    QTest::newRow("key with escapes")
        << QByteArray(R"([{"FN":"tcpRelay_srRequest","key":"k\u0031","senderSign":"p"}])") << request << "p"
        << QByteArray("k1");
    QTest::newRow("the request before the sender, cut")
        << QByteArray(R"([{"FN":"tcpRelay_srRequest","key":"k1","wrappedMessage":{"FN":"x","pad":"aaa)")
        << unknown << QString() << QByteArray();
    QTest::newRow("the request before the sender, whole")
        << QByteArray(
               R"([{"FN":"tcpRelay_srRequest","wrappedMessage":{"a":["}"]},"key":"k1","senderSign":"p"}])")
        << request << "p" << QByteArray("k1");
    QTest::newRow("a long key before the sender, cut")
        << QByteArray(R"([{"FN":"tcpRelay_srRequest","key":")" + QByteArray(4000, 'k')) << unknown
        << QString() << QByteArray();
    QTest::newRow("the relay's pong")
        << QByteArray(R"([{"FN":"userSession_saPing","RES":true}])") << other << QString() << QByteArray();
    QTest::newRow("a session ended") << QByteArray(R"([{"FN":"tcpRelay_srSessionEnded","senderSign":"p"}])")
                                     << other << QString() << QByteArray();
    QTest::newRow("sender with an escape")
        << QByteArray(R"([{"FN":"tcpRelay_srRequest","key":"k1","senderSign":"p\u0031"}])") << unknown
        << QString() << QByteArray();
    QTest::newRow("no FN") << QByteArray(R"([{"key":"k1","senderSign":"p","x":1}])") << unknown << QString()
                           << QByteArray();
    QTest::newRow("not an array") << QByteArray(R"({"FN":"tcpRelay_srRequest","key":"k1","senderSign":"p"})")
                                  << unknown << QString() << QByteArray();
    QTest::newRow("empty") << QByteArray() << unknown << QString() << QByteArray();
}
