// The pipeline test fixtures themselves: the RTSP test server serves H.264
// and AAC (or G.711 of either law) on loopback and comes back on the same port, or a looped
// video whose times run on across the loop; clips are generated.
#include "RtspTestServer.h"
#include "TestMedia.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace PipelineTest;

class TestSupportTest : public QObject
{
    Q_OBJECT
private slots:
    void rtspServerServesH264AndAacAndRestartsOnItsPort();
    void loopedRtspServerKeepsItsTimesAcrossTheLoop();
    void g711RtspServerSendsSoundAsCamerasDo_data();
    void g711RtspServerSendsSoundAsCamerasDo();
    void clipsHaveTheAskedStreams();
};

static QStringList codecNames(const QJsonObject& probe)
{
    QStringList names;
    for (const auto& stream : probe.value("streams").toArray())
        names << stream.toObject().value("codec_name").toString();
    return names;
}

void TestSupportTest::rtspServerServesH264AndAacAndRestartsOnItsPort()
{
    RtspTestServer server;
    RtspTestServer::Options options;
    options.width = 640;
    options.height = 360;
    QVERIFY2(server.start(options), qPrintable(server.errorText()));
    QVERIFY(server.port() > 0);
    QVERIFY(server.url().startsWith("rtsp://127.0.0.1:"));
    QCOMPARE(codecNames(TestMedia::probe(server.url())), (QStringList{"h264", "aac"}));

    const int port = server.port();
    server.stop();
    QVERIFY(!server.isRunning());
    QVERIFY(TestMedia::probe(server.url()).isEmpty());
    QVERIFY2(server.restart(), qPrintable(server.errorText()));
    QCOMPARE(server.port(), port);
    const QJsonObject probe = TestMedia::probe(server.url());
    QCOMPARE(probe.value("streams").toArray().at(0).toObject().value("width").toInt(), 640);
}

// The looped video (two seconds) read for more than its length: one video
// stream, a frame each tenth of a second without a jump back or gap where
// the loop starts again.
void TestSupportTest::loopedRtspServerKeepsItsTimesAcrossTheLoop()
{
    RtspTestServer server;
    RtspTestServer::Options options = RtspTestServer::Options::small(10, false);
    options.looped = true;
    QVERIFY2(server.start(options), qPrintable(server.errorText()));
    QCOMPARE(codecNames(TestMedia::probe(server.url())), QStringList{"h264"});
    const QJsonArray frames = TestMedia::frames(server.url(), 0, 35);
    QCOMPARE(frames.size(), 35);
    double last = -1;
    for (const auto& frame : frames)
    {
        const double at = frame.toObject().value("best_effort_timestamp_time").toString().toDouble();
        if (last >= 0)
            QVERIFY2(qAbs(at - last - 0.1) < 0.01, qPrintable(QString("%1 after %2").arg(at).arg(last)));
        last = at;
    }
}

void TestSupportTest::g711RtspServerSendsSoundAsCamerasDo_data()
{
    QTest::addColumn<bool>("aLaw");
    QTest::addColumn<QString>("codec");
    QTest::newRow("mu-law") << false << "pcm_mulaw";
    QTest::newRow("A-law") << true << "pcm_alaw";
}

// G.711 (either law) as IP cameras send it: 8 kHz mono, 160 samples (20 ms)
// a packet, one after the other.
void TestSupportTest::g711RtspServerSendsSoundAsCamerasDo()
{
    QFETCH(bool, aLaw);
    QFETCH(QString, codec);
    RtspTestServer server;
    RtspTestServer::Options options = RtspTestServer::Options::small(25);
    options.g711 = true;
    options.aLaw = aLaw;
    QVERIFY2(server.start(options), qPrintable(server.errorText()));
    const QJsonObject probe = TestMedia::probe(server.url());
    QCOMPARE(codecNames(probe), (QStringList{"h264", codec}));
    const QJsonObject sound = probe.value("streams").toArray().at(1).toObject();
    QCOMPARE(sound.value("sample_rate").toString(), QString("8000"));
    QCOMPARE(sound.value("channels").toInt(), 1);
    const QJsonArray frames = TestMedia::frames(server.url(), 1, 50);
    QCOMPARE(frames.size(), 50);
    qint64 last = -1;
    for (const auto& frame : frames)
    {
        QCOMPARE(frame.toObject().value("nb_samples").toInt(), 160);
        const qint64 pts = frame.toObject().value("pts").toVariant().toLongLong();
        if (last >= 0)
            QCOMPARE(pts - last, qint64(160));
        last = pts;
    }
}

void TestSupportTest::clipsHaveTheAskedStreams()
{
    QTemporaryDir dir;
    QString error;
    const QString h264 = dir.filePath("a.mp4");
    QVERIFY2(TestMedia::h264Clip(h264, 320, 240, 25, 2, true, &error), qPrintable(error));
    QCOMPARE(codecNames(TestMedia::probe(h264)), (QStringList{"h264", "aac"}));
    const QJsonArray frames = TestMedia::frames(h264, 0, 3);
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames.at(0).toObject().value("key_frame").toInt(), 1);

    const QString mjpeg = dir.filePath("b.mkv");
    QVERIFY2(TestMedia::mjpegPcmClip(mjpeg, 320, 240, 30, 1, &error), qPrintable(error));
    QCOMPARE(codecNames(TestMedia::probe(mjpeg)), (QStringList{"mjpeg", "pcm_s16le"}));
}

QTEST_GUILESS_MAIN(TestSupportTest)
#include "tst_testSupport.moc"
