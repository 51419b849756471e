// Format contexts and streams: reading a generated file, remuxing it to FLV,
// stamping packets into the muxer's time base, stream indexes, outputs by
// locator, and the failure paths of open.
#include "fpp/FFmpegException.h"
#include "fpp/InputFormatContext.h"
#include "fpp/OutputFormatContext.h"
#include "fpp/Utils.h"
#include "fpp/VideoParameters.h"
#include "support/ClipTestCase.h"
#include "support/LogCapture.h"

#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace fpp;

// Drives input and output format contexts against real files: a short clip (m_clip) and targets
// under m_media, both used through the base fixture. The common path opens the input, copies its
// stream parameters into an output with createStream, opens the output, and then moves packets
// from read() to write() until a packet of type EndOfFile comes. That order matters: an output
// without streams refuses to open, and an input that is not open refuses to read. Log text is part
// of what is checked, so a LogCapture has to exist before the call whose lines it counts.
class TestFormatContext : public fppTest::ClipTestCase
{
    Q_OBJECT
private slots:
    void readsFile()
    {
        // Built before open(), because the stream dump checked below is logged during the open.
        fppTest::LogCapture capture;
        InputFormatContext input(m_clip.toStdString());
        QCOMPARE(QString::fromStdString(input.name()), QString("InFmtCtx"));
        QVERIFY(input.closed());
        QVERIFY(input.open());
        QVERIFY(input.opened());
        // The name is padded to 15 columns inside the brackets: "InFmtCtx" has 8 characters, so 7
        // spaces follow. The comma-separated list after it is FFmpeg's name for the whole MP4
        // demuxer family.
        QVERIFY(capture.text().find("[InFmtCtx       ] mov,mp4,m4a,3gp,3g2,mj2, " + m_clip.toStdString() +
                                    ":\n[0] Video stream(und): Video h264 decoder") != std::string::npos);

        const auto streams = input.streams();
        QCOMPARE(int(streams.size()), 2);
        QCOMPARE(QString::fromStdString(streams[0]->name()), QString("InVideoStream"));
        QCOMPARE(QString::fromStdString(streams[1]->name()), QString("InAudioStream"));
        // Compares pointers: the lookup by type has to hand out the very stream in the list, not a
        // copy of it.
        QCOMPARE(input.stream(MediaType::Audio), streams[1]);
        QVERIFY(!input.stream(MediaType::Subtitle));
        // The container's flags are passed down into the stream's parameters, where codec set-up
        // can find them.
        QCOMPARE(streams[0]->parameters->formatFlags(), input.raw()->iformat->flags);

        int video = 0, audio = 0;
        // The end of the file is a packet type, not an exception or a null, so the loop has to
        // test the type before it uses anything else of the packet.
        for (;;)
        {
            Packet packet = input.read();
            if (packet.type() == MediaType::EndOfFile)
                break;
            // at() turns a stream index outside the list into an exception instead of a read past
            // its end.
            const auto& stream = streams.at(std::size_t(packet.streamIndex()));
            QCOMPARE(packet.type(), stream->type());
            // av_cmp_q gives 0 for equal values, even when the two fractions are written
            // differently.
            QCOMPARE(av_cmp_q(packet.timeBase(), stream->parameters->timeBase()), 0);
            // A byte offset is only meaningful in the file it came from, so read() hands packets
            // out with -1, which is FFmpeg's "unknown".
            QCOMPARE(packet.raw()->pos, -1);
            QVERIFY(packet.duration() > 0);
            (packet.type() == MediaType::Video ? video : audio)++;
        }
        QCOMPARE(video, 50);
        // A lower bound, since the number of AAC packets depends on how the encoder pads the start
        // and the end.
        QVERIFY(audio > 90);
        QCOMPARE(input.read().type(), MediaType::EndOfFile); // may be called again

        // Drops the lines of the first open, so that the counts below belong to the refused second
        // one alone.
        capture.clear();
        // Opening twice is refused with false and one error line; it neither throws nor reopens.
        QVERIFY(!input.open());
        QVERIFY2(capture.count("[err ]") == 1, qPrintable(capture.lines().join("\n")));
        QCOMPARE(capture.count("Context already opened"), 1);
        input.close();
        // The second close has to be harmless, as the context is already closed.
        input.close();
        QVERIFY(input.closed());
        QVERIFY(input.streams().empty());
        // A closed input throws, which keeps this mistake apart from the ordinary end of a file.
        QVERIFY_EXCEPTION_THROWN(input.read(), std::runtime_error);
        QVERIFY(input.open()); // an input can be opened again
        // The end reached before the close must not stick: a reopened input delivers packets
        // again.
        QVERIFY(input.read().type() != MediaType::EndOfFile);
    }

    // A packet without a duration gets one from stampPacket. The first has no earlier dts to
    // measure from, so it gets one frame period: 1000 ticks / 25 fps = 40. The second gets 1033 -
    // 1000 = 33. The parameters add both up: 40 + 33 = 73.
    void missingDurationFromLastDts()
    {
        auto params = std::make_shared<VideoParameters>();
        params->setTimeBase({1, 1000});
        params->setFrameRate({25, 1});
        // avformat_new_stream needs a context to own the stream, but the context does not have to
        // be opened for this.
        AVFormatContext* context = avformat_alloc_context();
        AVStream* raw = avformat_new_stream(context, nullptr);
        Stream stream(raw, params);
        Packet first(MediaType::Video);
        first.setDts(1000);
        stream.stampPacket(first);
        QCOMPARE(first.duration(), 40); // one frame period
        Packet second(MediaType::Video);
        second.setDts(1033);
        // A made-up offset, there to show that stampPacket resets it to -1.
        second.setPos(77);
        stream.stampPacket(second);
        QCOMPARE(second.duration(), 33); // distance from the last dts
        QCOMPARE(second.raw()->pos, -1);
        QCOMPARE(params->duration(), 73);
        QVERIFY(!stream.timeIsOver());
        // Frees the raw stream as well, so nothing may use it after this line.
        avformat_free_context(context);
    }

    // Copies the clip packet by packet without coding anything again, then lets ffprobe judge the
    // result from outside.
    void remuxesToFlv()
    {
        InputFormatContext input(m_clip.toStdString());
        QVERIFY(input.open());
        const QString target = m_media.path("remux.flv");
        {
            // The extra scope ends the output's life before the file is probed. The format is
            // worked out from the target's extension.
            OutputFormatContext output(target.toStdString());
            QCOMPARE(QString::fromStdString(output.formatName()), QString("flv"));
            for (const auto& stream : input.streams())
            {
                // The object is made for the right media type first, because the assignment below
                // only fills an existing object and cannot change its class.
                auto params = utils::make_params(stream->type());
                *params = *stream->parameters;
                // Streams are created in the input's order, so the stream indexes of the packets
                // read fit the output without being mapped.
                output.createStream(params);
            }
            QVERIFY(output.open());
            // The muxer may replace the time base during open(). FLV counts milliseconds, hence
            // 1/1000, and packets have to be converted to it when written.
            QCOMPARE(output.streams()[0]->parameters->timeBase().den, 1000); // the muxer's time base
            for (;;)
            {
                Packet packet = input.read();
                if (packet.type() == MediaType::EndOfFile)
                    break;
                QVERIFY(output.write(packet));
            }
            output.flush();
            // Closing writes the trailer, so the file is complete only after this call.
            output.close();
            QVERIFY(output.closed());
            QVERIFY(!output.write(Packet(MediaType::Video))); // closed: refused without a log line
        }
        // ffprobe fills in nb_read_frames only when it is told to count frames. The 50 expected
        // below equals the video packets counted in readsFile, so the copy lost none.
        const auto video =
            fppTest::MediaFixtures::probe(target, "v:0", "codec_name,width,nb_read_frames", true);
        QCOMPARE(video.value("codec_name"), QString("h264"));
        QCOMPARE(video.value("width"), QString("320"));
        QCOMPARE(video.value("nb_read_frames"), QString("50"));
        QCOMPARE(fppTest::MediaFixtures::probe(target, "a:0", "codec_name").value("codec_name"),
                 QString("aac"));
    }

    // Copies one source twice, with and without setTimestampsFromZero. The shifted copy must start
    // near zero and still keep the distance between audio and video, so both streams have to be
    // moved by the same amount; setting each to zero on its own would lose the 0.5 s offset.
    void recordedFileStartsAtZero()
    {
        // A camera's packets carry wall-clock times (here 1.7e9 s, as now);
        // its audio starts 0.5 s after its video.
        const QString source = m_media.make("wallclock.ts", {"-f",
                                                             "lavfi",
                                                             "-i",
                                                             "testsrc2=size=320x240:rate=25",
                                                             "-itsoffset",
                                                             "0.5",
                                                             "-f",
                                                             "lavfi",
                                                             "-i",
                                                             "sine=frequency=440:sample_rate=44100",
                                                             "-t",
                                                             "3",
                                                             "-c:v",
                                                             "libx264",
                                                             "-preset",
                                                             "ultrafast",
                                                             "-c:a",
                                                             "aac",
                                                             "-output_ts_offset",
                                                             "1700000000",
                                                             "-f",
                                                             "mpegts"});
        QVERIFY(!source.isEmpty());
        const auto startOf = [](const QString& file, const QString& stream)
        { return fppTest::MediaFixtures::probe(file, stream, "start_time").value("start_time").toDouble(); };
        // The gap is measured, not taken as 0.5, because encoder delay and the muxer can move the
        // starts a little. The check below only makes sure that a clear gap exists.
        const double sourceGap = startOf(source, "a:0") - startOf(source, "v:0");
        QVERIFY2(sourceGap > 0.3, qPrintable(QString::number(sourceGap)));

        // The pass with false is the control: it shows that the source's times really are far from
        // zero, so the other pass cannot succeed by accident.
        for (const bool fromZero : {false, true})
        {
            InputFormatContext input(source.toStdString());
            QVERIFY(input.open());
            const QString target = m_media.path(fromZero ? "zero.flv" : "wallclock.flv");
            {
                OutputFormatContext output(target.toStdString());
                // Set before the first packet is written, since one shift has to hold for the
                // whole file.
                output.setTimestampsFromZero(fromZero);
                for (const auto& stream : input.streams())
                {
                    auto params = utils::make_params(stream->type());
                    *params = *stream->parameters;
                    output.createStream(params);
                }
                QVERIFY(output.open());
                for (Packet packet = input.read(); packet.type() != MediaType::EndOfFile;
                     packet = input.read())
                    output.write(packet);
            }
            const double video = startOf(target, "v:0");
            const double audio = startOf(target, "a:0");
            if (!fromZero)
            {
                // FLV's 32-bit milliseconds wrap: the plain copy is far off.
                QVERIFY2(video > 1000, qPrintable(QString::number(video)));
                continue;
            }
            // One frame at 25 fps lasts 0.04 s, so this allows a start at most about one frame
            // late.
            QVERIFY2(video < 0.05, qPrintable(QString::number(video)));
            // The tolerance leaves room for FLV's rounding to milliseconds but stays below one
            // 0.04 s video frame.
            QVERIFY2(std::abs((audio - video) - sourceGap) < 0.03,
                     qPrintable(QString("%1 vs %2").arg(audio - video).arg(sourceGap)));
        }
    }

    // Checks the conversion with round numbers: 40 ticks of 1/1000 s are 40 * 90000 / 1000 = 3600
    // ticks of the 1/90000 s that MPEG-TS uses.
    void stampsIntoMuxerTimeBase()
    {
        InputFormatContext input(m_clip.toStdString());
        QVERIFY(input.open());
        OutputFormatContext output(m_media.path("stamp.ts").toStdString());
        // A copy, so that the output can change the time base without touching the input's
        // parameters. The output keeps using this same object, which is why the new time base can
        // be read from params after open().
        auto params = std::make_shared<VideoParameters>(
            *std::static_pointer_cast<VideoParameters>(input.stream(MediaType::Video)->parameters));
        output.createStream(params);
        QVERIFY(output.open());
        QCOMPARE(params->timeBase().den, 90000);
        Packet packet = input.read();
        // The output has a single stream, so 0 is the only index it can accept.
        packet.setStreamIndex(0);
        packet.setPts(40);
        packet.setDts(40);
        packet.setDuration(40);
        packet.setTimeBase({1, 1000});
        output.processPacket(packet);
        QCOMPARE(packet.pts(), 3600);
        QCOMPARE(packet.dts(), 3600);
        QCOMPARE(packet.duration(), 3600);
        QCOMPARE(packet.timeBase().den, 90000);
        QCOMPARE(packet.type(), MediaType::Video);
        // An index without a stream has to throw rather than reach the muxer.
        Packet outside(MediaType::Video);
        outside.setStreamIndex(5);
        QVERIFY_EXCEPTION_THROWN(output.processPacket(outside), std::out_of_range);
        output.flush(); // MPEG-TS supports flushing and answers 0: success
        QVERIFY(output.opened());
    }

    // An index of -1 asks createStream to give out the next one, here 0, and the result is written
    // back into the parameters. An index that already fits, here 1 for the second stream, leads to
    // the same place.
    void streamIndexes()
    {
        InputFormatContext input(m_clip.toStdString());
        QVERIFY(input.open());
        OutputFormatContext output(m_media.path("index.flv").toStdString());
        auto video = std::make_shared<VideoParameters>(
            *std::static_pointer_cast<VideoParameters>(input.stream(MediaType::Video)->parameters));
        video->setStreamIndex(-1);
        auto audio = utils::make_params(MediaType::Audio);
        *audio = *input.stream(MediaType::Audio)->parameters;
        audio->setStreamIndex(1);
        output.createStream(video);
        output.createStream(audio);
        QCOMPARE(video->streamIndex(), 0);
        QCOMPARE(output.streams()[1]->raw()->index, 1);
        QCOMPARE(QString::fromStdString(output.streams()[1]->name()), QString("OutAudioStream"));
        // The flag is there before the output is opened. VideoParameters::initCodecContext turns
        // it into the codec's own global header flag, which an encoder has to know before it
        // starts.
        QVERIFY(video->formatFlags() & AVFMT_GLOBALHEADER); // FLV wants global headers
    }

    // The format and the protocol whitelist both follow from the locator. A whitelist has to name
    // the lower layers too, because FFmpeg also checks the protocols that a protocol opens for
    // itself: rtmps runs over tls, and tls over tcp.
    void outputsByLocator_data()
    {
        QTest::addColumn<QString>("locator");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("whitelist");
        QTest::newRow("rtp") << "rtp://127.0.0.1:5004"
                             << "rtp"
                             << "rtp,udp";
        QTest::newRow("rtmp") << "rtmp://127.0.0.1/live/key"
                              << "flv"
                              << "rtmp,tcp";
        QTest::newRow("rtmps") << "rtmps://127.0.0.1/live/key"
                               << "flv"
                               << "rtmps,tcp,tls";
        // The directory need not exist, since the test constructs the output without opening it.
        QTest::newRow("flv file") << "/tmp/some/where.flv"
                                  << "flv"
                                  << "file";
        QTest::newRow("mp4 file") << "/tmp/some/where.mp4"
                                  << "mp4"
                                  << "file";
    }
    void outputsByLocator()
    {
        QFETCH(QString, locator);
        QFETCH(QString, format);
        QFETCH(QString, whitelist);
        // Construction alone settles the format, whitelist and name; no connection or file is
        // needed.
        OutputFormatContext output(locator.toStdString());
        QCOMPARE(QString::fromStdString(output.formatName()), format);
        QCOMPARE(QString::fromStdString(output.protocolWhitelist()), whitelist);
        QCOMPARE(QString::fromStdString(output.name()), QString("OutFmtCtx"));
    }

    // A disk that takes nothing fails the open (the header is written out
    // there, not left in a buffer); one that takes the header but not the
    // rest fails the close, which still closes the file.
    void fullDiskFailsTheOpenOrTheTrailerAndClosesFile()
    {
        // The link gives the device a name ending in .flv, so the format can be worked out from
        // it, while writes end up at /dev/full and fail with "No space left on device".
        const QString full = m_media.path("full.flv");
        QVERIFY(QFile::link("/dev/full", full));
        // Counts the entries of /proc/self/fd that link to the target. symLinkTarget() gives an
        // absolute path, so the target has to be absolute too.
        auto openFiles = [](const QString& target)
        {
            int count = 0;
            for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System))
                count += fd.symLinkTarget() == target;
            return count;
        };
        InputFormatContext input(m_clip.toStdString());
        QVERIFY(input.open());
        auto params = std::make_shared<VideoParameters>(
            *std::static_pointer_cast<VideoParameters>(input.stream(MediaType::Video)->parameters));
        {
            fppTest::LogCapture capture;
            OutputFormatContext output(full.toStdString());
            output.createStream(params);
            QVERIFY(!output.open());
            QCOMPARE(QString::fromStdString(output.lastError()), QString("No space left on device"));
            QCOMPARE(capture.count("Could not open " + full + ": No space left on device"), 1);
            // An open descriptor shows the device itself, not the link's name, so the device is
            // what to look for.
            QCOMPARE(openFiles("/dev/full"), 0);
        }

        // Room for the header only: the packets stay buffered until the close.
        const QString small = m_media.path("small.flv");
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. Once
        // it is ignored, the write fails with an error code instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        // The limit holds for the whole process, so the old value is kept and put back before any
        // check can leave the slot.
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        // Only the soft limit is lowered; the hard limit stays, which is what allows raising the
        // soft one again afterwards.
        limited.rlim_cur = 2048;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        OutputFormatContext output(small.toStdString());
        output.createStream(params);
        // Kept in a variable instead of checked at once: a failing QVERIFY returns from the slot
        // and would leave the 2048-byte limit in force for later tests.
        const bool opened = output.open();
        // Counts packets read, not frames written: audio packets use up turns as well.
        for (int i = 0; opened && i < 25; ++i)
        {
            Packet packet = input.read();
            if (packet.type() == MediaType::Video)
            {
                packet.setStreamIndex(0);
                output.write(packet);
            }
        }
        QString closeError;
        // The error text is only stored here and compared after the limit has been restored.
        try
        {
            output.close();
        }
        catch (const FFmpegException& e)
        {
            closeError = e.what();
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(opened);
        // Two texts are accepted because the buffered data may hit the limit while the trailer is
        // written or when the file is closed.
        QVERIFY2(
            closeError.startsWith("av_write_trailer failed: fpp::OutputFormatContext::writeTrailer():") ||
                closeError.startsWith("avio_close failed"),
            qPrintable(closeError));
        // An exception from close() must still leave the context closed.
        QVERIFY(output.closed());
        QCOMPARE(openFiles(QFileInfo(small).absoluteFilePath()), 0);
    }

    void screenCapture()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("No X display (DISPLAY is unset)");
        // As the reader opens the screen: offsets and size under the screen
        // grabber's option names, which the X11 grabber takes as grab_x/grab_y.
        InputFormatContext input("desktop");
        // "ntsc" is FFmpeg's short name for the rate 30000/1001.
        QVERIFY(input.open({{"framerate", "ntsc"},
                            {"use_wallclock_as_timestamps", "1"},
                            {"offset_x", "0"},
                            {"offset_y", "0"},
                            {"video_size", "320x240"}}));
        QCOMPARE(QString::fromStdString(input.formatName()), QString("x11grab"));
        auto video = std::static_pointer_cast<VideoParameters>(input.stream(MediaType::Video)->parameters);
        QCOMPARE(video->width(), 320);
        QCOMPARE(video->height(), 240);
        QCOMPARE(input.read().type(), MediaType::Video);
    }

    // Separates two kinds of failure. Wrong use, such as opening without streams or reading before
    // open, throws; a target or source that cannot be opened makes open() return false and logs
    // one line.
    void openFailures()
    {
        {
            OutputFormatContext output(m_media.path("empty.flv").toStdString());
            // Caught by hand because the message is compared too. QFAIL is reached only if open()
            // returns normally.
            try
            {
                output.open();
                QFAIL("no exception");
            }
            catch (const std::logic_error& e)
            {
                QCOMPARE(QString(e.what()), QString("Can't open context without streams"));
            }
        }
        InputFormatContext input(m_clip.toStdString());
        QVERIFY(input.open());
        auto params = std::make_shared<VideoParameters>(
            *std::static_pointer_cast<VideoParameters>(input.stream(MediaType::Video)->parameters));

        fppTest::LogCapture capture;
        OutputFormatContext unwritable("/nonexistent-fpp-dir/x.flv");
        unwritable.createStream(params);
        QVERIFY(!unwritable.open());
        QVERIFY(unwritable.closed());
        QCOMPARE(capture.count("Unused option"), 0);
        QCOMPARE(capture.count("[OutFmtCtx      ] Could not open /nonexistent-fpp-dir/x.flv"), 1);

        // A protocol outside the whitelist is refused before any connection.
        OutputFormatContext refused("rtmp://user:pw@127.0.0.1:9/live/secret-key", "file");
        auto copy = std::make_shared<VideoParameters>(*params);
        // The parameters already carry a stream index from earlier use; -1 lets the new output
        // give out its own.
        copy->setStreamIndex(-1);
        refused.createStream(copy);
        QVERIFY(!refused.open());
        // The logged locator loses its user and password, and its last path part becomes ***. Host
        // and port remain, so the line still tells which target failed.
        QCOMPARE(capture.count("Could not open rtmp://127.0.0.1:9/live/***"), 1);
        QVERIFY(capture.text().find("secret-key") == std::string::npos);
        QVERIFY(capture.text().find("pw@") == std::string::npos);

        InputFormatContext missing(m_media.path("missing.mp4").toStdString());
        QVERIFY_EXCEPTION_THROWN(missing.read(), std::runtime_error); // never opened
        // Starts a fresh count, as the two failed outputs above have logged "Could not open" lines
        // of their own.
        capture.clear();
        QVERIFY(!missing.open({{"framerate", "ntsc"}, {"use_wallclock_as_timestamps", "1"}}));
        QCOMPARE(capture.count("Unused option"), 0); // a failed open drops its options
        QCOMPARE(capture.count("Could not open "), 1);
        QVERIFY(missing.closed());
        QVERIFY_EXCEPTION_THROWN(missing.read(), std::runtime_error);
    }
};

QTEST_GUILESS_MAIN(TestFormatContext)
#include "tst_formatcontext.moc"
