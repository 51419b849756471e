// Time-outs of format contexts against stalled loopback peers: a silent
// listener at open, a source that stops sending while reading, and an RTMP
// receiver that stops reading while writing. Each wait is bounded by a
// watchdog that raises the context's stop flag: a time-out that never comes
// fails a check here instead of hanging the suite.
#include "FreePort.h"
#include "fpp/FFmpegException.h"
#include "fpp/InputFormatContext.h"
#include "fpp/OutputFormatContext.h"
#include "fpp/TimeoutClock.h"
#include "fpp/VideoParameters.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/MediaFixtures.h"
#include "support/Watchdog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <signal.h>
#include <thread>

using namespace fpp;

class TestTimeouts : public QObject
{
    Q_OBJECT
private:
    fppTest::MediaFixtures m_media;

private slots:
    void initTestCase() { QVERIFY(m_media.valid()); }

    void silentListenerAtOpen()
    {
        fppTest::LoopbackServer silent;
        const std::string locator =
            "rtsp://admin:secret@127.0.0.1:" + std::to_string(silent.port()) + "/live";
        fppTest::LogCapture capture;
        InputFormatContext input(locator);
        std::atomic<bool> stop{false};
        input.setStopFlag(&stop);
        QElapsedTimer timer;
        timer.start();
        {
            fppTest::Watchdog watchdog(stop, 60000);
            QVERIFY(!input.open());
            QVERIFY2(!watchdog.fired(), "the open's time-out never came: the watchdog stopped it");
        }
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed >= 15000 && elapsed < 60000, qPrintable(QString::number(elapsed)));
        QVERIFY(silent.accepted() >= 1);
        QVERIFY(input.closed());
        QCOMPARE(capture.count("[interrupt_callback] Timed out: 20000"), 1);
        QCOMPARE(capture.count(QString("Could not open rtsp://127.0.0.1:%1/live").arg(silent.port())), 1);
        QVERIFY(capture.text().find("secret") == std::string::npos);
    }

    // FFmpeg asks the callback every 100 ms while it waits: a thread that
    // did not run for longer (its process stopped) is not timed out for that
    // time, but one that goes on waiting is.
    void timeTheThreadDidNotRunIsNotWaited()
    {
        fppTest::LogCapture capture;
        TimeoutClock clock;
        clock.restart(500);
        QCOMPARE(TimeoutClock::interrupt(&clock), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the thread stops
        QCOMPARE(TimeoutClock::interrupt(&clock), 0);
        QVERIFY(!clock.fired());
        QElapsedTimer waited;
        waited.start();
        while (TimeoutClock::interrupt(&clock) == 0 && waited.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(clock.fired());
        QVERIFY2(waited.elapsed() >= 450, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(capture.count("[interrupt_callback] Timed out: 500"), 1);
    }

    void stopFlagEndsABlockingOpenAtOnce()
    {
        // The owner raises its flag from another thread while the open waits
        // on a silent camera: the open gives up without its time-out's line.
        fppTest::LoopbackServer silent;
        fppTest::LogCapture capture;
        InputFormatContext input("rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/live");
        std::atomic<bool> stop{false};
        input.setStopFlag(&stop);
        std::thread raiser(
            [&]()
            {
                while (silent.accepted() == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                stop = true;
            });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!input.open());
        raiser.join();
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(capture.count("Timed out"), 0);
        // Raised before the call, the flag refuses the open outright.
        InputFormatContext again("rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/live");
        again.setStopFlag(&stop);
        QVERIFY(!again.open());
    }

    void sourceStallsWhileReading()
    {
        const QString ts =
            m_media.make("stall.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-c:v",
                                      "libx264", "-preset", "ultrafast", "-f", "mpegts"});
        QVERIFY(!ts.isEmpty());
        QFile file(ts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        fppTest::LoopbackServer server(file.readAll());
        const std::string locator = "tcp://127.0.0.1:" + std::to_string(server.port());
        fppTest::LogCapture capture;
        InputFormatContext input(locator);
        std::atomic<bool> stop{false};
        input.setStopFlag(&stop);
        QVERIFY(input.open());
        int packets = 0;
        // Everything the source sent is there at once; then it stalls.
        QElapsedTimer timer;
        timer.start();
        fppTest::Watchdog watchdog(stop, 30000);
        for (;;)
        {
            try
            {
                const Packet packet = input.read();
                QVERIFY(packet.type() != MediaType::EndOfFile);
                ++packets;
            }
            catch (const FFmpegException& e)
            {
                QVERIFY2(!watchdog.fired(), "the read's time-out never came: the watchdog stopped it");
                const qint64 elapsed = timer.elapsed();
                QVERIFY2(elapsed >= 3500 && elapsed < 20000, qPrintable(QString::number(elapsed)));
                QCOMPARE(capture.count("[interrupt_callback] Timed out: 5000"), 1);
                QCOMPARE(QString(e.what()), QString("Cannot read source: '%1': %2")
                                                .arg(QString::fromStdString(locator))
                                                .arg(AVERROR_EXIT));
                break;
            }
        }
        QVERIFY(packets > 100);
    }

    void rtmpReceiverStopsReading()
    {
        const QString clip = m_media.makeClip("rtmp-src.mp4", 320, 240, 25, 1);
        QVERIFY(!clip.isEmpty());
        InputFormatContext input(clip.toStdString());
        QVERIFY(input.open());
        auto params = std::make_shared<VideoParameters>(
            *std::static_pointer_cast<VideoParameters>(input.stream(MediaType::Video)->parameters));
        const Packet sample = input.read();

        const int port = freeTcpPort();
        const QString url = QString("rtmp://127.0.0.1:%1/live/stream-key").arg(port);
        QProcess receiver;
        receiver.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-listen", "1", "-i", url, "-c",
                                  "copy", "-f", "null", "-"});
        QVERIFY(receiver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(fppTest::isListening(port), 20000);

        fppTest::LogCapture capture;
        OutputFormatContext output(url.toStdString());
        std::atomic<bool> stop{false};
        output.setStopFlag(&stop);
        output.createStream(params);
        QVERIFY(output.open());
        QVERIFY(::kill(pid_t(receiver.processId()), SIGSTOP) == 0);
        fppTest::Watchdog watchdog(stop, 30000);

        // Big packets fill the socket buffers quickly; then a write must give up.
        Packet big(MediaType::Video);
        QCOMPARE(av_new_packet(big.raw(), 512 * 1024), 0);
        big.setStreamIndex(0);
        big.setTimeBase({1, 1000});
        big.setDuration(40);
        bool failed = false;
        qint64 failedWriteMs = 0;
        QElapsedTimer timer;
        for (int i = 0; i < 2000 && !failed; ++i)
        {
            Packet packet(big);
            packet.setPts(i * 40);
            packet.setDts(i * 40);
            timer.start();
            failed = !output.write(packet);
            failedWriteMs = timer.elapsed();
        }
        QVERIFY(failed);
        QVERIFY2(!watchdog.fired(), "the write's time-out never came: the watchdog stopped it");
        QVERIFY2(failedWriteMs < 4000, qPrintable(QString::number(failedWriteMs)));
        QVERIFY(output.closed());
        QCOMPARE(capture.count("[interrupt_callback] Timed out: 1000"), 1);
        QCOMPARE(capture.count(QString("Write failed, closing rtmp://127.0.0.1:%1/live/***").arg(port)), 1);
        QVERIFY(capture.text().find("stream-key") == std::string::npos);
        const int lines = capture.lines().size();
        QVERIFY(!output.write(sample));
        QCOMPARE(capture.lines().size(), lines); // closed: no further line
        Q_UNUSED(sample);

        receiver.kill();
        receiver.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestTimeouts)
#include "tst_timeouts.moc"
