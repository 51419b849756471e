// The pipeline test fixtures themselves: the RTSP test server serves H.264
// and AAC on loopback and comes back on the same port; clips are generated.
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
