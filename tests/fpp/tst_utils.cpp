// Wrapper helpers: format guessing, parameters factories, conversion tests,
// texts, locator masking and the Linux capture device lookup.
#include "fpp/AudioParameters.h"
#include "fpp/CaptureDevices.h"
#include "fpp/Utils.h"
#include "fpp/VideoParameters.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace fpp;

class TestUtils : public QObject
{
    Q_OBJECT
private slots:
    void guessFormat_data()
    {
        QTest::addColumn<QString>("locator");
        QTest::addColumn<QString>("format");
        QTest::newRow("rtsp camera") << "rtsp://admin:pw@10.0.0.5:554/Streaming/Channels/101"
                                     << "rtsp";
        QTest::newRow("rtsp upper case scheme") << "RTSP://10.0.0.5/live"
                                                << "rtsp";
        QTest::newRow("rtp") << "rtp://127.0.0.1:5004?rtcpport=5005"
                             << "rtp";
        QTest::newRow("rtmp") << "rtmp://a.rtmp.youtube.com/live2/key"
                              << "flv";
        QTest::newRow("rtmps") << "rtmps://a.rtmp.youtube.com/live2/key"
                               << "flv";
        QTest::newRow("rtmp with video= in query") << "rtmp://host/app/key?video=1"
                                                   << "flv";
        QTest::newRow("sine") << "sine=frequency=1000:duration=5"
                              << "lavfi";
        QTest::newRow("anullsrc") << "anullsrc=r=44100:cl=stereo"
                                  << "lavfi";
        QTest::newRow("aevalsrc") << "aevalsrc=0"
                                  << "lavfi";
        QTest::newRow("usb camera by name") << "video=HD Pro Webcam C920"
                                            << "v4l2";
        QTest::newRow("usb camera node") << "/dev/video0"
                                         << "v4l2";
        QTest::newRow("audio device") << "audio=Microphone"
                                      << "";
        QTest::newRow("screen") << "desktop"
                                << "x11grab";
        QTest::newRow("screen with suffix") << "desktop1"
                                            << "";
        QTest::newRow("concat protocol") << "concat:a.ts|b.ts"
                                         << "concat";
        QTest::newRow("plain file") << "/var/video/cam1/clip.mp4"
                                    << "";
        QTest::newRow("file named video=") << "/srv/video=old/clip.mp4"
                                           << "";
        QTest::newRow("file named sine=") << "/srv/sine=1/clip.mp4"
                                          << "";
        QTest::newRow("file named concat") << "/srv/concat/clip.mp4"
                                           << "";
        QTest::newRow("file named rtsp") << "/srv/rtsp://x.mp4"
                                         << "";
        QTest::newRow("http with rtsp:// in query") << "http://host/x?u=rtsp://cam"
                                                    << "";
    }
    void guessFormat()
    {
        QFETCH(QString, locator);
        QFETCH(QString, format);
        const char* guessed = utils::guess_format(locator.toStdString());
        QCOMPARE(QString(guessed ? guessed : ""), format);
    }

    void guessedFormatsExist()
    {
        utils::register_devices();
        utils::register_devices(); // once only, second call is a no-op
        for (const char* name : {"rtsp", "lavfi", "v4l2", "x11grab", "concat"})
            QVERIFY2(av_find_input_format(name), name);
        for (const char* name : {"rtp", "flv"})
            QVERIFY2(av_guess_format(name, nullptr, nullptr), name);
    }

    void makeParams()
    {
        QCOMPARE(QString::fromStdString(utils::make_params(MediaType::Video)->name()),
                 QString("VideoParameters"));
        QCOMPARE(QString::fromStdString(utils::make_params(MediaType::Audio)->name()),
                 QString("AudioParameters"));
        for (auto type : {MediaType::Data, MediaType::Subtitle, MediaType::Attachment})
        {
            auto p = utils::make_params(type);
            QCOMPARE(QString::fromStdString(p->name()), QString("Parameters"));
            QCOMPARE(p->type(), type);
        }
        for (auto type : {MediaType::Unknown, MediaType::EndOfFile, static_cast<MediaType>(9)})
        {
            try
            {
                utils::make_params(type);
                QFAIL("no exception");
            }
            catch (const std::invalid_argument& e)
            {
                QCOMPARE(QString(e.what()), QString("make_params failed: invalid media type"));
            }
        }
    }

    void youtubeAudioParams()
    {
        auto p = utils::make_youtube_audio_params();
        QCOMPARE(p->codecId(), AV_CODEC_ID_AAC);
        QVERIFY(p->isEncoder());
        QCOMPARE(p->sampleFormat(), int(AV_SAMPLE_FMT_FLTP));
        QCOMPARE(p->timeBase().den, 1000);
        QCOMPARE(p->sampleRate(), 44100);
        QCOMPARE(p->bitrate(), 131072);
        QCOMPARE(p->channelLayout(), quint64(3));
        QCOMPARE(p->channels(), 2);
    }

    void resamplingRequired_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("line");
        QTest::newRow("equal") << 44100 << int(AV_SAMPLE_FMT_FLTP) << 2 << false << "";
        QTest::newRow("rate") << 48000 << int(AV_SAMPLE_FMT_FLTP) << 2 << true
                              << "Resampling required: sample rate mismatch 48000 != 44100";
        QTest::newRow("format") << 44100 << int(AV_SAMPLE_FMT_S16) << 2 << true
                                << "Resampling required: sample format mismatch 1 != 8";
        QTest::newRow("channels first") << 44100 << int(AV_SAMPLE_FMT_FLTP) << 1 << true
                                        << "Resampling required: channels mismatch 1 != 2";
    }
    void resamplingRequired()
    {
        QFETCH(int, rate);
        QFETCH(int, format);
        QFETCH(int, channels);
        QFETCH(bool, required);
        QFETCH(QString, line);
        auto in = std::make_shared<AudioParameters>();
        in->setSampleRate(rate);
        in->setSampleFormat(format);
        in->setChannelLayout(channels == 1 ? AV_CH_LAYOUT_MONO : AV_CH_LAYOUT_STEREO);
        auto out = utils::make_youtube_audio_params();
        fppTest::LogCapture capture;
        QCOMPARE(utils::resampling_required({in, out}), required);
        if (line.isEmpty())
        {
            QCOMPARE(capture.text(), std::string());
        }
        else
        {
            QCOMPARE(capture.lines().size(), 1);
            QVERIFY2(capture.lines()[0].endsWith("[utils          ] " + line),
                     qPrintable(capture.lines()[0]));
            QVERIFY(capture.lines()[0].startsWith("[warn]"));
        }
    }

    void rescalingRequired()
    {
        auto make = [](int w, int h, int f)
        {
            auto p = std::make_shared<VideoParameters>();
            p->setWidth(w);
            p->setHeight(h);
            p->setPixelFormat(f);
            return p;
        };
        fppTest::LogCapture capture;
        QVERIFY(!utils::rescaling_required({make(1920, 1080, 0), make(1920, 1080, 0)}));
        QCOMPARE(capture.text(), std::string());
        QVERIFY(utils::rescaling_required({make(1920, 1080, 0), make(1280, 720, 0)}));
        QVERIFY(utils::rescaling_required({make(1280, 1080, 0), make(1280, 720, 0)}));
        QVERIFY(utils::rescaling_required({make(1280, 720, 0), make(1280, 720, 5)}));
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith("] Rescaling required: width mismatch 1920 != 1280"));
        QVERIFY(lines[1].endsWith("] Rescaling required: height mismatch 1080 != 720"));
        QVERIFY(lines[2].endsWith("] Rescaling required: pixel format mismatch 0 != 5"));
    }

    void texts()
    {
        QCOMPARE(QString::fromStdString(utils::resample_error_text(-22)), QString("-22"));
        QCOMPARE(QString::fromStdString(utils::resample_error_text(AVERROR_INPUT_CHANGED)),
                 QString("Input changed"));
        QCOMPARE(QString::fromStdString(utils::resample_error_text(AVERROR_OUTPUT_CHANGED)),
                 QString("Output changed"));
        QCOMPARE(QString::fromStdString(utils::time_to_string(1500, {1, 1000})), QString("0:0:1.500"));
        QCOMPARE(QString::fromStdString(utils::time_to_string(90061001, {1, 1000})), QString("25:1:1.1"));
        QCOMPARE(QString::fromStdString(utils::time_to_string(90000 * 61, {1, 90000})), QString("0:1:1.0"));
        QCOMPARE(
            QString::fromStdString(utils::send_packet_error_text(AVERROR(EAGAIN))),
            QString("avcodec_send_packet failed: input is not accepted                     in the current "
                    "state - user must read output with                     avcodec_receive_frame()"));
        QCOMPARE(QString::fromStdString(utils::send_packet_error_text(-1)),
                 QString("avcodec_send_packet failed: unknown code: -1"));
        QCOMPARE(QString::fromStdString(utils::send_frame_error_text(AVERROR_EOF)),
                 QString("avcodec_send_frame failed: the encoder has been flushed, and no new frames can be "
                         "sent to it"));
        QCOMPARE(QString::fromStdString(utils::receive_packet_error_text(-5)),
                 QString("avcodec_receive_packet failed: unknown code: -5"));
    }

    void maskedLocator_data()
    {
        QTest::addColumn<QString>("locator");
        QTest::addColumn<QString>("shown");
        QTest::newRow("camera login") << "rtsp://admin:s3cret@10.0.0.5:554/live"
                                      << "rtsp://10.0.0.5:554/live";
        QTest::newRow("stream key") << "rtmp://a.rtmp.youtube.com/live2/abcd-efgh-ijkl"
                                    << "rtmp://a.rtmp.youtube.com/live2/***";
        QTest::newRow("rtmps key and query") << "rtmps://u:p@host:443/app/key?token=1"
                                             << "rtmps://host:443/app/***";
        QTest::newRow("rtmp without path") << "rtmp://host"
                                           << "rtmp://host";
        QTest::newRow("file") << "/var/video/a.flv"
                              << "/var/video/a.flv";
        QTest::newRow("rtp") << "rtp://127.0.0.1:5004"
                             << "rtp://127.0.0.1:5004";
    }
    void maskedLocator()
    {
        QFETCH(QString, locator);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(utils::masked_locator(locator.toStdString())), shown);
    }

    void v4l2NodeByName()
    {
        QTemporaryDir sysfs;
        auto addNode = [&](const QString& node, const QString& name, const QString& index)
        {
            QDir(sysfs.path()).mkpath(node);
            QFile n(sysfs.filePath(node + "/name"));
            QVERIFY(n.open(QIODevice::WriteOnly));
            n.write((name + "\n").toUtf8());
            QFile i(sysfs.filePath(node + "/index"));
            QVERIFY(i.open(QIODevice::WriteOnly));
            i.write((index + "\n").toUtf8());
        };
        addNode("video3", "HD Pro Webcam C920", "1"); // metadata node of the camera
        addNode("video2", "HD Pro Webcam C920", "0");
        addNode("video10", "Integrated Camera", "0");
        const std::string root = sysfs.path().toStdString();
        QCOMPARE(QString::fromStdString(CaptureDevices::v4l2Node("HD Pro Webcam C920", root)),
                 QString("/dev/video2"));
        QCOMPARE(QString::fromStdString(CaptureDevices::v4l2Node("Integrated Camera", root)),
                 QString("/dev/video10"));
        QCOMPARE(QString::fromStdString(CaptureDevices::v4l2Node("Missing", root)), QString());
        QCOMPARE(QString::fromStdString(CaptureDevices::deviceUrl("video=Integrated Camera", "v4l2", root)),
                 QString("/dev/video10"));
        QCOMPARE(QString::fromStdString(CaptureDevices::deviceUrl("/srv/a.mp4", nullptr, root)),
                 QString("/srv/a.mp4"));
        QCOMPARE(QString::fromStdString(CaptureDevices::v4l2Node("x", "/nonexistent/fpp")), QString());
    }

    void screenOptions()
    {
        const Options options = CaptureDevices::x11Options(
            {{"framerate", "ntsc"}, {"offset_x", "1920"}, {"offset_y", "0"}, {"video_size", "1280x1024"}});
        const Options expected{
            {"framerate", "ntsc"}, {"grab_x", "1920"}, {"grab_y", "0"}, {"video_size", "1280x1024"}};
        QVERIFY(options == expected);
        qputenv("DISPLAY", ":77");
        QCOMPARE(QString::fromStdString(CaptureDevices::deviceUrl("desktop", "x11grab")), QString(":77"));
    }
};

QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"
