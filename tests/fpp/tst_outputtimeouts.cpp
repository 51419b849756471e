// Output opens run under the open time-out: an RTMP output whose peer
// accepts the connection and never answers the handshake. A watchdog bounds
// the open: a time-out that never comes fails a check, not the suite's clock.
#include "fpp/InputFormatContext.h"
#include "fpp/OutputFormatContext.h"
#include "fpp/VideoParameters.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/MediaFixtures.h"
#include "support/Watchdog.h"

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>

using namespace fpp;

class TestOutputTimeouts : public QObject
{
    Q_OBJECT
private:
    fppTest::MediaFixtures m_media;

private slots:
    void initTestCase() { QVERIFY(m_media.valid()); }

    void silentListenerAtOutputOpen()
    {
        // Output opens run under the open time-out too (the RTMP handshake
        // waits for a peer that never answers).
        fppTest::LoopbackServer silent;
        const std::string url = "rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/stream-key";
        const QString clip = m_media.makeClip("open-src.mp4", 320, 240, 25, 1);
        InputFormatContext input(clip.toStdString());
        QVERIFY(input.open());
        fppTest::LogCapture capture;
        OutputFormatContext output(url);
        output.createStream(std::make_shared<VideoParameters>(
            *std::static_pointer_cast<VideoParameters>(input.streams()[0]->parameters)));
        std::atomic<bool> stop{false};
        output.setStopFlag(&stop);
        QElapsedTimer timer;
        timer.start();
        {
            fppTest::Watchdog watchdog(stop, 60000);
            QVERIFY(!output.open());
            QVERIFY2(!watchdog.fired(), "the open's time-out never came: the watchdog stopped it");
        }
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed >= 15000 && elapsed < 60000, qPrintable(QString::number(elapsed)));
        QCOMPARE(capture.count("[interrupt_callback] Timed out: 20000"), 1);
        QCOMPARE(capture.count(QString("Could not open rtmp://127.0.0.1:%1/live/***").arg(silent.port())), 1);
        QVERIFY(capture.text().find("stream-key") == std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestOutputTimeouts)
#include "tst_outputtimeouts.moc"
