// Decoder and encoder contexts: decoding a generated file to the end and
// past it, encoding H.264 and AAC, the kind checks, open failures, unused
// options and the dumps.
#include "fpp/AudioParameters.h"
#include "fpp/DecoderContext.h"
#include "fpp/EncoderContext.h"
#include "fpp/FFmpegException.h"
#include "fpp/InputFormatContext.h"
#include "fpp/Logger.h"
#include "fpp/Utils.h"
#include "fpp/VideoParameters.h"
#include "support/ClipTestCase.h"
#include "support/CodecSettings.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QtTest>
#include <cstring>
#include <vector>

using namespace fpp;

namespace
{

// Builds a yuv420p picture whose planes are filled with one value taken from the pts: 128 plus the
// pts modulo 50, so pts 40 gives 168 and pts 80 gives 158. The result stays between 128 and 177
// for a pts from zero up, so it fits a byte. The height should be even, as the chroma planes are
// filled with h / 2 rows.
Frame grayFrame(int w, int h, int64_t pts)
{
    Frame frame(MediaType::Video);
    frame.raw()->width = w;
    frame.raw()->height = h;
    frame.raw()->format = AV_PIX_FMT_YUV420P;
    // The buffer is laid out from the width, height and format, so those three must be set before
    // this call.
    av_frame_get_buffer(frame.raw(), 32);
    // The fill covers the whole line size and not just the width, so padding bytes get the value
    // too.
    for (int plane = 0; plane < 3; ++plane)
        memset(frame.raw()->data[plane], 128 + int(pts % 50),
               size_t(frame.raw()->linesize[plane] * (plane ? h / 2 : h)));
    frame.setPts(pts);
    // With this time base a pts counts milliseconds: the encoding test passes steps of 40 for 25
    // pictures a second.
    frame.setTimeBase({1, 1000});
    return frame;
}

// Turns the outcome of a call into text that QCOMPARE can show. A call that does not throw yields
// "no exception", so a missing exception fails the comparison instead of passing unnoticed. An
// exception not derived from std::exception goes through to the caller.
template <class F> QString exceptionText(F call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no exception";
}
} // namespace

// The base class supplies the shared clip (m_clip) and the maker of further files (m_media). Qt
// Test runs the private slots; one ending in _data only feeds rows to the slot of the same name.
class TestCodecContext : public fppTest::ClipTestCase
{
    Q_OBJECT
private slots:
    // Frames are counted over two stages, those returned while packets are read and those the
    // decoder still holds when the input ends. Only the sum is fixed at 50; how it splits between
    // the stages is left open.
    void decodesToTheEndAndPast()
    {
        InputFormatContext input(m_clip.toStdString());
        QVERIFY(input.open());
        auto params = input.stream(MediaType::Video)->parameters;
        DecoderContext decoder(params, fppTest::DecoderOptions);
        QCOMPARE(QString::fromStdString(decoder.name()), QString("DecCtx h264"));
        // Only the start of the dump is compared, with the bit rate taken from the opened stream
        // since it depends on the generated file.
        QVERIFY2(
            QString::fromStdString(decoder.toString())
                .startsWith(QString("Video decoder h264, %1 bit/s, width 320, height 240, coded_width 320")
                                .arg(params->bitrate())),
            decoder.toString().c_str());

        int frames = 0;
        bool emptyFirst = false;
        // The loop has no condition of its own: the end-of-file packet is what ends it.
        for (int read = 0;; ++read)
        {
            Packet packet = input.read();
            if (packet.type() == MediaType::EndOfFile)
                break;
            // The decoder was built from the video stream's parameters, so packets of other
            // streams must not reach it.
            if (packet.type() != MediaType::Video)
                continue;
            const auto decoded = decoder.decode(packet);
            emptyFirst |= read == 0 && decoded.empty();
            for (const Frame& frame : decoded)
            {
                QCOMPARE(av_cmp_q(frame.timeBase(), params->timeBase()), 0);
                // Decoded frames must not carry the source's picture type, because an encoder may
                // take a set type as a request to code the picture that way.
                QCOMPARE(frame.raw()->pict_type, AV_PICTURE_TYPE_NONE);
                QCOMPARE(frame.raw()->width, 320);
                ++frames;
            }
        }
        // The reader's EOF packet is empty: it drains the decoder.
        fppTest::LogCapture capture;
        // The capture begins after the reading loop, so it shows that a first drain logs nothing.
        frames += int(decoder.decode(Packet(MediaType::EndOfFile)).size());
        QCOMPARE(frames, 50);
        QCOMPARE(capture.text(), std::string());
        // FFmpeg answers a packet sent after draining has begun with AVERROR_EOF. The decoder
        // turns that into an empty result and one error line, not an exception.
        QVERIFY(decoder.decode(Packet(MediaType::EndOfFile)).empty());
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY2(capture.lines()[0].startsWith("[err ]") &&
                     capture.lines()[0].endsWith(
                         QString("[DecCtx h264    ] ") +
                         QString::fromStdString(utils::send_packet_error_text(AVERROR_EOF))),
                 qPrintable(capture.lines()[0]));
    }

    // A video decoder decodes into its own pool: the pictures are the ones
    // the ffmpeg program decodes from the same file (sizes with and without
    // the codec's alignment), frames held by the caller stay valid, and once
    // they are dropped at most IdlePictures buffers stay with the pool.
    void videoDecoderPoolKeepsFewIdlePictures_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("threads");
        // Both sides are multiples of 16 here (20 by 15 blocks), so the picture fills whole
        // blocks. The 250x142 rows do not, and the codec works on 256x144 and crops.
        QTest::newRow("aligned") << 320 << 240 << "1";
        QTest::newRow("unaligned") << 250 << 142 << "1";
        QTest::newRow("frame threads") << 250 << 142 << "4";
    }
    void videoDecoderPoolKeepsFewIdlePictures()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, threads);
        // One thread goes with slice threading and more with frame threading, where several
        // pictures are in work at once and the decoder holds more buffers.
        const Options options{{"threads", threads.toStdString()},
                              {"thread_type", threads == "1" ? "slice" : "frame"}};
        const QString name = QString("pool%1x%2_%3").arg(width).arg(height).arg(threads);
        // 25 pictures a second for 1.2 seconds make the 30 frames counted below.
        const QString clip = m_media.makeClip(name + ".mp4", width, height, 25, 1.2);
        QVERIFY(!clip.isEmpty());
        // The rawvideo output is the reference: pictures follow each other as Y, U and V planes
        // with no padding between rows.
        const QString yuv =
            m_media.make(name + ".yuv", {"-i", clip, "-f", "rawvideo", "-pix_fmt", "yuv420p"});
        QVERIFY(!yuv.isEmpty());
        QFile rawFile(yuv);
        QVERIFY(rawFile.open(QIODevice::ReadOnly));
        const QByteArray expected = rawFile.readAll();

        InputFormatContext input(clip.toStdString());
        QVERIFY(input.open());
        auto decoder = std::make_unique<DecoderContext>(input.stream(MediaType::Video)->parameters, options);
        // Sharing the pool keeps its counters readable after this decoder has been replaced.
        const std::shared_ptr<const FramePool> pool = decoder->framePool();
        QVERIFY(pool);
        std::vector<Frame> held;
        // Keeping a copy of each frame keeps its picture buffer in use, so the pool cannot hand it
        // out again while later packets are decoded. The lambda refers to the decoder variable
        // itself, so it also serves the second decoder created below.
        auto take = [&](const Packet& packet)
        {
            for (const Frame& frame : decoder->decode(packet))
                held.push_back(frame);
        };
        for (Packet packet = input.read(); packet.type() != MediaType::EndOfFile; packet = input.read())
            if (packet.type() == MediaType::Video)
                take(packet);
        take(Packet(MediaType::EndOfFile));
        QCOMPARE(int(held.size()), 30);
        // This is a lower bound, as the decoder may hold pictures of its own besides the caller's.
        QVERIFY(pool->outstanding() >= held.size());

        // Chroma adds half the luma size: 250x142 gives 35500 + 2 * 8875 = 53250 bytes.
        const int frameBytes = width * height * 3 / 2;
        QCOMPARE(expected.size(), frameBytes * int(held.size()));
        for (size_t n = 0; n < held.size(); ++n)
        {
            const AVFrame* raw = held[n].raw();
            QCOMPARE(raw->format, int(AV_PIX_FMT_YUV420P));
            // The rows of the first plane must start on a 32-byte boundary even though the
            // reference file is tightly packed.
            QCOMPARE(reinterpret_cast<std::uintptr_t>(raw->data[0]) % 32, std::uintptr_t(0));
            const char* want = expected.constData() + n * frameBytes;
            for (int plane = 0; plane < 3; ++plane)
            {
                const int w = plane ? width / 2 : width;
                const int h = plane ? height / 2 : height;
                // The two sides advance differently: the frame by its line size, which may include
                // padding, the reference by exactly w bytes. Only the w visible bytes are
                // compared.
                for (int y = 0; y < h; ++y, want += w)
                    QVERIFY2(std::memcmp(raw->data[plane] + y * raw->linesize[plane], want, size_t(w)) == 0,
                             qPrintable(QString("frame %1 plane %2 line %3").arg(n).arg(plane).arg(y)));
            }
        }
        // Dropping the caller's frames returns their buffers to the pool, which must then free the
        // surplus. The allowance grows with the thread count.
        held.clear();
        QVERIFY(pool->idle() <= DecoderContext::IdlePictures + std::size_t(threads.toInt()));
        // The decoder keeps only its reference pictures.
        QVERIFY2(pool->outstanding() <= 4 + std::size_t(threads.toInt()),
                 qPrintable(QString::number(pool->outstanding())));
        // Frames outlive their decoder, and the decoder gives back the rest.
        InputFormatContext again(clip.toStdString());
        QVERIFY(again.open());
        // The new decoder is built before the old one is destroyed, and it brings its own pool,
        // fetched again below.
        decoder = std::make_unique<DecoderContext>(again.stream(MediaType::Video)->parameters, options);
        // Reading stops in mid-stream with at least five frames held, so the decoder is destroyed
        // while it may still have pictures in work. The loop does not look for the end of the file
        // and relies on the clip being long enough.
        for (Packet packet = again.read(); held.size() < 5; packet = again.read())
            if (packet.type() == MediaType::Video)
                take(packet);
        const std::uint8_t first = held.front().raw()->data[0][0];
        const std::shared_ptr<const FramePool> secondPool = decoder->framePool();
        decoder.reset();
        // Equality matters here: with the decoder gone, only the caller's frames may still count
        // as outstanding. The pixel check then shows that their memory was not released with it.
        QCOMPARE(secondPool->outstanding(), held.size());
        QCOMPARE(held.front().raw()->data[0][0], first);
        held.clear();
        QCOMPARE(secondPool->outstanding(), size_t(0));
    }

    void encodesH264()
    {
        // The parameters use 1/1000 while the dump shows the codec running at 1/25. Packets must
        // come back in the 1/1000 base, so a step of 40 going in is one codec tick inside.
        auto params = fppTest::h264Params(320, 240, {1, 1000});
        EncoderContext encoder(params, fppTest::H264Options);
        QCOMPARE(QString::fromStdString(encoder.name()), QString("EncCtx libx264"));
        QCOMPARE(
            QString::fromStdString(encoder.toString()),
            QString(
                "Video encoder libx264, 0 bit/s, width 320, height 240, coded_width 320, coded_height 240, "
                "time_base 1/25, gop 12, pix_fmt yuv420p"));
        int packets = 0;
        for (int i = 0; i < 10; ++i)
            for (const Packet& packet : encoder.encode(grayFrame(320, 240, i * 40)))
            {
                QCOMPARE(packet.streamIndex(), 0);
                QCOMPARE(packet.timeBase().den, 1000);
                QCOMPARE(packet.type(), MediaType::Video);
                QVERIFY(packet.raw()->size > 0);
                // A stream can only be decoded from a keyframe, so the first packet must be one.
                if (packets == 0)
                    QVERIFY(packet.isKeyframe());
                ++packets;
            }
        QCOMPARE(packets, 10); // zero latency: one packet per frame
    }

    void globalHeaderEncoderFillsExtradata()
    {
        auto params = fppTest::h264Params(320, 240, {1, 1000});
        // The flag must be set before the encoder is built, as the constructor opens the codec.
        // The codec then puts its headers in the extradata, which the constructor copies back into
        // the parameters.
        params->setFormatFlags(AVFMT_GLOBALHEADER);
        EncoderContext encoder(params, fppTest::H264Options);
        QVERIFY(params->raw()->extradata_size > 0);
        QCOMPARE(params->gopSize(), 12);
    }

    void aacEncoderFrameSize()
    {
        // The codec decides the frame size, and opening it writes 1024 into the caller's
        // parameters. Code that cuts audio for this encoder must read the size after this point.
        auto params = utils::make_youtube_audio_params();
        EncoderContext encoder(params, {{"threads", "1"}});
        QCOMPARE(QString::fromStdString(encoder.name()), QString("EncCtx aac"));
        QCOMPARE(params->frameSize(), 1024);
        QCOMPARE(
            QString::fromStdString(encoder.toString()),
            QString("Audio encoder aac, 131072 bit/s, sample_rate 44100, sample_fmt fltp, ch_layout stereo, "
                    "channels 2, frame_size 1024"));
    }

    void kindChecks()
    {
        // setDecoder is what marks parameters for decoding. The last check shows that parameters
        // on which neither kind was set count as encoder parameters.
        auto decoderParams = std::make_shared<VideoParameters>();
        decoderParams->setDecoder(AV_CODEC_ID_H264);
        QCOMPARE(exceptionText([&] { EncoderContext(decoderParams, {}); }),
                 QString("Encoder cannot be initialized with decoder parameters"));
        QCOMPARE(exceptionText(
                     [&] {
                         DecoderContext(fppTest::h264Params(64, 64, {1, 1000}), {});
                     }),
                 QString("Decoder cannot be initialized with encoder parameters"));
        QCOMPARE(exceptionText([&] { DecoderContext(std::make_shared<VideoParameters>(), {}); }),
                 QString("Decoder cannot be initialized with encoder parameters"));
    }

    void openFailureText()
    {
        // A picture size of zero makes the codec refuse to open. The message ends in FFmpeg's
        // numeric error code, built here from EINVAL because its value depends on the platform.
        auto params = fppTest::h264Params(0, 0, {1, 1000});
        QCOMPARE(exceptionText(
                     [&] {
                         EncoderContext(params, {{"threads", "1"}});
                     }),
                 QString("Cannot open Video encoder libx264: %1").arg(AVERROR(EINVAL)));
    }

    void unusedOptionWarnedOnce()
    {
        fppTest::LogCapture capture;
        InputFormatContext input(m_clip.toStdString());
        QVERIFY(input.open());
        // Lines logged while the input was opened are dropped, so the count below covers the
        // decoder alone.
        capture.clear();
        // The codec consumes "threads" and leaves the other entry over, so exactly one warning is
        // due.
        DecoderContext decoder(input.stream(MediaType::Video)->parameters,
                               {{"threads", "1"}, {"no_such_option", "7"}});
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY(capture.lines()[0].startsWith("[warn]"));
        QVERIFY(capture.lines()[0].endsWith("[Dictionary     ] Unused option: no_such_option 7"));
    }

    // A packet the decoder refuses (here one whose NAL length runs past its
    // end) is an error line; a caller that keeps FFmpeg's failures to say
    // them itself (the live view counts a damaged stream's in its once-a-
    // second warning) gets it in its capture instead, and nothing is logged.
    void refusedPacketIsKeptByTheCallersCapture()
    {
        InputFormatContext input(m_clip.toStdString());
        QVERIFY(input.open());
        DecoderContext decoder(input.stream(MediaType::Video)->parameters, {{"threads", "1"}});
        // Every call builds a new packet with the same bytes, so both decode calls below meet the
        // same input.
        const auto damaged = []
        {
            Packet packet(MediaType::Video);
            const unsigned char bytes[] = {0x00, 0x00, 0x7f, 0xff, 0x65, 0x88, 0x84, 0x00, 0x33};
            // av_new_packet allocates the payload and sets its size; the bytes can only be copied
            // in afterwards.
            av_new_packet(packet.raw(), sizeof(bytes));
            std::memcpy(packet.raw()->data, bytes, sizeof(bytes));
            return packet;
        };
        fppTest::LogCapture log;
        {
            // The inner scope sets how long failures are diverted. Once it closes, the same
            // damaged packet must produce its error line in the log again, which the last two
            // checks show.
            Logger::FailureCapture capture;
            QVERIFY(decoder.decode(damaged()).empty());
            QVERIFY2(QString::fromStdString(capture.lastMessage()).contains("avcodec_send_packet failed"),
                     capture.lastMessage().c_str());
        }
        QVERIFY2(log.lines().filter("[err ]").isEmpty(), qPrintable(log.text().c_str()));
        QVERIFY2(log.lines().filter("avcodec_send_packet").isEmpty(), qPrintable(log.text().c_str()));
        QVERIFY(decoder.decode(damaged()).empty());
        QCOMPARE(log.lines().filter("[err ]").filter("avcodec_send_packet failed").size(), 1);
    }

    void dumpOfOtherTypes()
    {
        auto params = std::make_shared<Parameters>(MediaType::Subtitle);
        params->setDecoder(AV_CODEC_ID_SUBRIP);
        // The decoder is built outside exceptionText, so only the dump can supply the expected
        // text: a subtitle decoder opens but has no text form.
        DecoderContext decoder(params, {});
        QCOMPARE(exceptionText([&] { decoder.toString(); }), QString("Invalid codec type"));
    }
};

// Supplies a main() without a GUI. The .moc include below is needed because the class with
// Q_OBJECT is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestCodecContext)
#include "tst_codeccontext.moc"
