// End to end through the wrapper: a 1080p H.264 + 48 kHz mono file is read,
// decoded, frame-rate filtered, scaled to 720p and encoded, its audio
// resampled to 44.1 kHz stereo and encoded to AAC, and written to FLV; and
// an H.264 RTP session whose SDP a separate ffmpeg receiver decodes.
#include "FreePort.h"
#include "fpp/AudioParameters.h"
#include "fpp/BitStreamFilterContext.h"
#include "fpp/DecoderContext.h"
#include "fpp/EncoderContext.h"
#include "fpp/InputFormatContext.h"
#include "fpp/OutputFormatContext.h"
#include "fpp/ResampleContext.h"
#include "fpp/RescaleContext.h"
#include "fpp/Utils.h"
#include "fpp/VideoFilterContext.h"
#include "fpp/VideoParameters.h"
#include "support/CodecSettings.h"
#include "support/LoopbackServer.h"
#include "support/MediaFixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

using namespace fpp;

namespace
{

bool udpBound(int port)
{
    QFile table("/proc/net/udp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QString hexPort = QString(":%1").arg(port, 4, 16, QChar('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n'))
    {
        const QStringList fields = QString::fromLatin1(line).simplified().split(' ');
        if (fields.size() > 2 && fields[1].endsWith(hexPort))
            return true;
    }
    return false;
}
} // namespace

class TestTranscode : public QObject
{
    Q_OBJECT
private:
    fppTest::MediaFixtures m_media;

private slots:
    void initTestCase() { QVERIFY(m_media.valid()); }

    void transcodesToFlv()
    {
        const QString source = m_media.makeClip("source.mp4", 1920, 1080, 25, 10, 48000, 1);
        QVERIFY(!source.isEmpty());
        InputFormatContext input(source.toStdString());
        QVERIFY(input.open());
        auto videoIn = std::static_pointer_cast<VideoParameters>(input.stream(MediaType::Video)->parameters);
        auto audioIn = std::static_pointer_cast<AudioParameters>(input.stream(MediaType::Audio)->parameters);
        DecoderContext videoDecoder(videoIn, fppTest::DecoderOptions);
        DecoderContext audioDecoder(audioIn, fppTest::DecoderOptions);

        const std::int64_t step = av_rescale_q_rnd(40, {1, 1000}, videoIn->timeBase(), AV_ROUND_NEAR_INF);
        VideoFilterContext fpsFilter(std::make_shared<VideoParameters>(*videoIn),
                                     "fps=fps=25,setpts=" + std::to_string(step) + "*PTS");

        const QString target = m_media.path("out.flv");
        OutputFormatContext output(target.toStdString());
        auto videoOut = fppTest::h264Params(1280, 720, videoIn->timeBase());
        auto audioOut = utils::make_youtube_audio_params();
        audioOut->setStreamIndex(1);
        output.createStream(videoOut);
        output.createStream(audioOut);
        EncoderContext videoEncoder(videoOut, fppTest::H264Options);
        EncoderContext audioEncoder(audioOut, {{"threads", "1"}});
        QVERIFY(utils::rescaling_required({videoIn, videoOut}));
        QVERIFY(utils::resampling_required({audioIn, audioOut}));
        RescaleContext rescaler({videoIn, videoOut});
        ResampleContext resampler({audioIn, audioOut});
        QVERIFY(output.open());

        int written = 0, refused = 0;
        auto writeAll = [&](std::list<Packet> packets)
        {
            for (Packet& packet : packets)
            {
                const bool ok = output.write(packet);
                // The muxer refuses the AAC encoder's priming packet (negative time stamp).
                if (!ok)
                    QVERIFY2(packet.type() == MediaType::Audio && packet.pts() < 0 && ++refused == 1,
                             packet.toString().c_str());
                written += ok;
            }
        };
        auto handle = [&](const Packet& packet)
        {
            if (packet.type() == MediaType::Video)
            {
                for (const Frame& frame : videoDecoder.decode(packet))
                    for (const Frame& filtered : fpsFilter.filter(frame))
                        writeAll(videoEncoder.encode(rescaler.scale(filtered)));
            }
            else
            {
                for (const Frame& frame : audioDecoder.decode(packet))
                    for (const Frame& resampled : resampler.resample(frame))
                        writeAll(audioEncoder.encode(resampled));
            }
        };
        for (;;)
        {
            const Packet packet = input.read();
            if (packet.type() == MediaType::EndOfFile)
            {
                for (const Frame& frame : videoDecoder.decode(packet))
                    for (const Frame& filtered : fpsFilter.filter(frame))
                        writeAll(videoEncoder.encode(rescaler.scale(filtered)));
                for (const Frame& frame : audioDecoder.decode(packet))
                    for (const Frame& resampled : resampler.resample(frame))
                        writeAll(audioEncoder.encode(resampled));
                break;
            }
            handle(packet);
        }
        output.close();
        QVERIFY(output.closed());
        QVERIFY(written > 400);

        const auto video =
            fppTest::MediaFixtures::probe(target, "v:0", "codec_name,width,height,nb_read_frames", true);
        QCOMPARE(video.value("codec_name"), QString("h264"));
        QCOMPARE(video.value("width"), QString("1280"));
        QCOMPARE(video.value("height"), QString("720"));
        const int frames = video.value("nb_read_frames").toInt();
        QVERIFY2(frames >= 248 && frames <= 252, qPrintable(QString::number(frames)));
        const auto audio = fppTest::MediaFixtures::probe(target, "a:0", "codec_name,sample_rate,channels");
        QCOMPARE(audio.value("codec_name"), QString("aac"));
        QCOMPARE(audio.value("sample_rate"), QString("44100"));
        QCOMPARE(audio.value("channels"), QString("2"));
    }

    void rtpSessionSurvivesRefusedSends()
    {
        // A connected RTP socket learns of the missing receiver (ICMP port
        // unreachable) and its next send fails with ECONNREFUSED, as a send
        // fails with ENETUNREACH while a link is down.
        const int port = freeUdpPortPair();
        QVERIFY(port > 0);
        OutputFormatContext output("rtp://127.0.0.1:" + std::to_string(port) + "?connect=1&pkt_size=512");
        auto params = fppTest::h264Params(320, 240, {1, 1000});
        params->setFormatFlags(AVFMT_GLOBALHEADER);
        EncoderContext encoder(params, fppTest::H264Options);
        output.createStream(std::make_shared<VideoParameters>(*params));
        QVERIFY(output.open());
        BitStreamFilterContext dumpExtra(params, "dump_extra");
        int failed = 0;
        int sent = 0;
        QUdpSocket receiver;
        int received = 0;
        for (int i = 0; i < 100; ++i)
        {
            // Half way the receiver comes (back).
            if (i == 50)
                QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), quint16(port)));
            Frame frame(MediaType::Video);
            frame.raw()->width = 320;
            frame.raw()->height = 240;
            frame.raw()->format = AV_PIX_FMT_YUV420P;
            QCOMPARE(av_frame_get_buffer(frame.raw(), 32), 0);
            for (int plane = 0; plane < 3; ++plane)
                memset(frame.raw()->data[plane], (i * 7) % 255,
                       size_t(frame.raw()->linesize[plane] * (plane ? 120 : 240)));
            frame.setPts(i * 40);
            frame.setTimeBase({1, 1000});
            for (const Packet& packet : encoder.encode(frame))
            {
                if (output.write(dumpExtra.filter(packet)))
                    ++sent;
                else
                    ++failed;
                if (i >= 50)
                    QVERIFY(output.opened());
            }
            QThread::msleep(5);
            while (receiver.hasPendingDatagrams())
            {
                receiver.receiveDatagram();
                ++received;
            }
        }
        QVERIFY2(failed > 0, "no send was refused: the case did not happen");
        QVERIFY(output.opened());
        QVERIFY2(received > 20, qPrintable(QString::number(received)));
    }

    void rtpSessionDecodedByReceiver()
    {
        const int port = freeUdpPortPair();
        QVERIFY(port > 0);
        const std::string locator = "rtp://127.0.0.1:" + std::to_string(port);
        OutputFormatContext output(locator);
        QCOMPARE(QString::fromStdString(output.formatName()), QString("rtp"));

        // The encoder writes global headers; the SDP leaves the parameter
        // sets out, so dump_extra puts them in front of every key frame.
        auto params = fppTest::h264Params(320, 240, {1, 1000});
        params->setFormatFlags(AVFMT_GLOBALHEADER);
        EncoderContext encoder(params, fppTest::H264Options);
        auto streamParams = std::make_shared<VideoParameters>(*params);
        output.createStream(streamParams);
        QVERIFY(output.open());
        const std::string sdp = output.sdp();
        const QString text = QString::fromStdString(sdp);
        QVERIFY2(text.startsWith("v=0\r\n"), qPrintable(text));
        QVERIFY2(text.contains("c=IN IP4 127.0.0.1\r\n"), qPrintable(text));
        QVERIFY2(text.contains(QString("m=video %1 RTP/AVP 96\r\n").arg(port)), qPrintable(text));
        QVERIFY2(text.contains("a=rtpmap:96 H264/90000\r\n"), qPrintable(text));
        QVERIFY2(text.contains("a=fmtp:96 packetization-mode=1\n"), qPrintable(text));
        QVERIFY2(text.endsWith("a=fmtp:96 packetization-mode=1\n\n"), qPrintable(text));
        QVERIFY(!text.contains("sprop"));
        QVERIFY(!text.contains("profile-level-id"));

        QFile sdpFile(m_media.path("session.sdp"));
        QVERIFY(sdpFile.open(QIODevice::WriteOnly));
        sdpFile.write(sdp.data(), qint64(sdp.size()));
        sdpFile.close();
        QProcess receiver;
        receiver.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp",
                                  "-i", sdpFile.fileName(), "-frames:v", "10", "-f", "framecrc", "-"});
        QVERIFY(receiver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(udpBound(port), 20000);

        BitStreamFilterContext dumpExtra(params, "dump_extra");
        for (int i = 0; i < 250 && receiver.state() != QProcess::NotRunning; ++i)
        {
            Frame frame(MediaType::Video);
            frame.raw()->width = 320;
            frame.raw()->height = 240;
            frame.raw()->format = AV_PIX_FMT_YUV420P;
            QCOMPARE(av_frame_get_buffer(frame.raw(), 32), 0);
            for (int plane = 0; plane < 3; ++plane)
                memset(frame.raw()->data[plane], (i * 5) % 255,
                       size_t(frame.raw()->linesize[plane] * (plane ? 120 : 240)));
            frame.setPts(i * 40);
            frame.setTimeBase({1, 1000});
            for (const Packet& packet : encoder.encode(frame))
                QVERIFY(output.write(dumpExtra.filter(packet)));
            QThread::msleep(20);
        }
        QVERIFY(receiver.waitForFinished(30000));
        QCOMPARE(receiver.exitCode(), 0);
        int decoded = 0;
        for (const QByteArray& line : receiver.readAllStandardOutput().split('\n'))
            decoded += !line.isEmpty() && !line.startsWith('#');
        QCOMPARE(decoded, 10);
    }
};

QTEST_GUILESS_MAIN(TestTranscode)
#include "tst_transcode.moc"
