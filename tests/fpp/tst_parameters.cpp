// Stream parameters: reading a real odd-sized H.264 + AAC file, the dumps,
// betterThan and completeFrom, writing into codec contexts, copying.
#include "fpp/AudioParameters.h"
#include "fpp/FFmpegException.h"
#include "fpp/Utils.h"
#include "fpp/VideoParameters.h"
#include "support/LogCapture.h"
#include "support/MediaFixtures.h"

#include <QtTest>

using namespace fpp;

namespace
{
// An AVFormatContext opened on a file, closed with the object.
struct OpenedFile
{
    // If the open fails, FFmpeg leaves the pointer null, so callers have to check context before
    // they use it. The second call reads some packets to fill in what the header does not tell.
    explicit OpenedFile(const QString& path)
    {
        if (avformat_open_input(&context, path.toUtf8().constData(), nullptr, nullptr) == 0)
            avformat_find_stream_info(context, nullptr);
    }
    // Does nothing for a null pointer, so an object whose open failed can be destroyed too.
    ~OpenedFile() { avformat_close_input(&context); }
    // Finds the first stream of the type, or null if there is none or the file was not opened. The
    // stream belongs to the context and dies with this object.
    AVStream* stream(AVMediaType type) const
    {
        for (unsigned i = 0; context && i < context->nb_streams; ++i)
            if (context->streams[i]->codecpar->codec_type == type)
                return context->streams[i];
        return nullptr;
    }
    // Has to start as null: avformat_open_input then allocates the context itself.
    AVFormatContext* context = nullptr;
};

// A stream of a format context that was never opened, for hand-made records.
struct BareStream
{
    // Members are initialised in the order they are declared, so context has to stay above stream,
    // which is created from it.
    BareStream() : context(avformat_alloc_context()), stream(avformat_new_stream(context, nullptr)) {}
    // The stream is freed along with its context and must not be freed on its own.
    ~BareStream() { avformat_free_context(context); }
    AVFormatContext* context;
    AVStream* stream;
};

// Goes through the setters, so odd sizes are rounded here as well: video(1281, 721) gives
// 1280x720.
std::shared_ptr<VideoParameters> video(int w, int h)
{
    auto p = std::make_shared<VideoParameters>();
    p->setWidth(w);
    p->setHeight(h);
    return p;
}
std::shared_ptr<AudioParameters> audio(int rate, int channels)
{
    auto p = std::make_shared<AudioParameters>();
    p->setSampleRate(rate);
    p->setChannels(channels);
    return p;
}
} // namespace

// Follows stream parameters from their sources to their use: read from a file or a hand-made
// record, set by hand, completed from other parameters, compared, written into a codec context and
// copied. OpenedFile and BareStream supply the raw streams, video() and audio() the filled-in
// objects.
class TestParameters : public QObject
{
    Q_OBJECT
private:
    fppTest::MediaFixtures m_media;
    QString m_oddClip;

private slots:
    // Runs once before the tests; if it fails, QtTest skips them. ffprobe confirms that the file
    // really is 1921x1081, so the even size found later comes from the parameters and not from the
    // encoder.
    void initTestCase()
    {
        QVERIFY(m_media.valid());
        // The 4:4:4 format is needed for the odd size: with 4:2:0 chroma, x264 refuses a width or
        // height that cannot be halved.
        m_oddClip = m_media.make("odd.mkv", {"-f",       "lavfi",
                                             "-i",       "testsrc2=size=1921x1081:rate=25:duration=2",
                                             "-f",       "lavfi",
                                             "-i",       "sine=frequency=440:sample_rate=48000:duration=2",
                                             "-vf",      "format=yuv444p,scale=1921:1081",
                                             "-pix_fmt", "yuv444p",
                                             "-c:v",     "libx264",
                                             "-preset",  "ultrafast",
                                             "-c:a",     "aac",
                                             "-ac",      "2"});
        QVERIFY(!m_oddClip.isEmpty());
        const auto probed = fppTest::MediaFixtures::probe(m_oddClip, "v:0", "width,height");
        QCOMPARE(probed.value("width"), QString("1921"));
        QCOMPARE(probed.value("height"), QString("1081"));
    }

    void parseStreamOfRealFile()
    {
        OpenedFile file(m_oddClip);
        QVERIFY(file.context);
        VideoParameters v;
        v.parseStream(file.stream(AVMEDIA_TYPE_VIDEO));
        // The stored size is rounded down to even numbers, 1921x1081 to 1920x1080, though the
        // stream itself is larger.
        QCOMPARE(v.width(), 1920);
        QCOMPARE(v.height(), 1080);
        QCOMPARE(v.frameRate().num, 25);
        QCOMPARE(v.frameRate().den, 1);
        // The container does not record a GOP size, so this is a default and not something read
        // from the file.
        QCOMPARE(v.gopSize(), 12);
        QCOMPARE(v.codecId(), AV_CODEC_ID_H264);
        QVERIFY(v.isDecoder());
        QCOMPARE(v.streamIndex(), 0);
        QCOMPARE(
            QString::fromStdString(v.toString()),
            QString("Video h264 decoder, N/A bit/s, dur 0, tb 1/1000, 1920x1080, 25/1 fps, gop 12, yuv444p"));

        AudioParameters a;
        a.parseStream(file.stream(AVMEDIA_TYPE_AUDIO));
        QCOMPARE(a.sampleRate(), 48000);
        QCOMPARE(a.channels(), 2);
        QCOMPARE(a.channelLayout(), quint64(AV_CH_LAYOUT_STEREO));
        // An AAC packet holds 1024 samples for each channel.
        QCOMPARE(a.frameSize(), 1024);
        QCOMPARE(QString::fromStdString(a.toString()),
                 QString("Audio aac decoder, N/A bit/s, dur 0, tb 1/1000, sample_rate 48000, fltp, "
                         "channel_layout stereo, channels 2"));
    }

    // A record may give a channel count without a layout. parseStream then picks the default
    // layout for that count: two channels become stereo, whose mask is 1 (front left) + 2 (front
    // right) = 3.
    void audioWithoutLayoutReadAsDefault()
    {
        BareStream bare;
        AVCodecParameters* record = bare.stream->codecpar;
        record->codec_type = AVMEDIA_TYPE_AUDIO;
        record->codec_id = AV_CODEC_ID_AAC;
        record->sample_rate = 44100;
        record->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        record->ch_layout.nb_channels = 2;
        AudioParameters a;
        a.parseStream(bare.stream);
        QCOMPARE(a.channelLayout(), quint64(3));
        QCOMPARE(a.channels(), 2);
        QCOMPARE(utils::channel_mask(record->ch_layout), quint64(3)); // the stream's own record too
    }

    void evenSizes_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::newRow("1281") << 1281 << 1280;
        QTest::newRow("7") << 7 << 6;
        // Rounding goes towards zero, so -7 becomes -6. Clearing the lowest bit would give -8
        // instead.
        QTest::newRow("-7") << -7 << -6;
        QTest::newRow("1080") << 1080 << 1080;
    }
    void evenSizes()
    {
        QFETCH(int, value);
        QFETCH(int, stored);
        VideoParameters v;
        v.setWidth(value);
        v.setHeight(value);
        QCOMPARE(v.width(), stored);
        QCOMPARE(v.height(), stored);
    }

    // A rate with a zero on either side is replaced by 16/1. It logs two error lines, one with the
    // refused value and one with the default, which is the 2 in the last column.
    void frameRate_data()
    {
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("errorLines");
        QTest::newRow("zero numerator") << 0 << 1 << "16/1" << 2;
        QTest::newRow("zero denominator") << 25 << 0 << "16/1" << 2;
        QTest::newRow("ntsc") << 30000 << 1001 << "30000/1001" << 0;
    }
    void frameRate()
    {
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(QString, stored);
        QFETCH(int, errorLines);
        VideoParameters v;
        // Has to exist before setFrameRate, which logs while it runs.
        fppTest::LogCapture capture;
        v.setFrameRate({num, den});
        QCOMPARE(QString::fromStdString(utils::rational_to_string(v.frameRate())), stored);
        QCOMPARE(capture.count("[err ]"), errorLines);
        // A valid rate logs no errors, so there are no texts to compare.
        if (errorLines)
        {
            QCOMPARE(capture.count(QString("[VideoParameters] setFrameRate failed: %1/%2").arg(num).arg(den)),
                     1);
            QCOMPARE(capture.count("[VideoParameters] seted default value: 16/1"), 1);
        }
    }

    // kind chooses what is compared: 0 the bit rate of plain parameters, 1 the picture area, 2
    // sample rate times channels. The two last columns are the answers for a against b and for b
    // against a.
    void betterThan_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<bool>("aBetter");
        QTest::addColumn<bool>("bBetter");
        QTest::newRow("bitrate") << 0 << 2000 << 1000 << true << false;
        QTest::newRow("equal bitrate") << 0 << 1000 << 1000 << false << false;
        QTest::newRow("video area") << 1 << 1920 << 1280 << true << false;
        QTest::newRow("equal video") << 1 << 1280 << 1280 << false << false;
        QTest::newRow("audio rate x channels") << 2 << 48000 << 44100 << true << false;
        QTest::newRow("equal audio") << 2 << 44100 << 44100 << false << false;
    }
    void betterThan()
    {
        QFETCH(int, kind);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(bool, aBetter);
        QFETCH(bool, bBetter);
        std::shared_ptr<Parameters> pa, pb;
        if (kind == 0)
        {
            pa = std::make_shared<Parameters>(MediaType::Data);
            pb = std::make_shared<Parameters>(MediaType::Data);
            pa->setBitrate(a);
            pb->setBitrate(b);
        }
        else if (kind == 1)
        {
            // Heights follow from a 16:9 picture: 1920 gives 1080 and 1280 gives 720, so the areas
            // are 2073600 and 921600.
            pa = video(a, a * 9 / 16);
            pb = video(b, b * 9 / 16);
        }
        else
        {
            // With two channels on both sides the rate decides: 48000 * 2 = 96000 against 44100 *
            // 2 = 88200.
            pa = audio(a, 2);
            pb = audio(b, 2);
        }
        // Asked both ways because the comparison has to be strict: of two equal streams neither is
        // better, so both answers are false.
        QCOMPARE(pa->betterThan(pb), aBetter);
        QCOMPARE(pb->betterThan(pa), bBetter);
    }

    // completeFrom fills in only what is still unset. The empty object takes over the values
    // checked here; the second one keeps the width it already has.
    void completeFromVideo()
    {
        auto other = video(1281, 721);
        other->setTimeBase({1, 90000});
        other->setFrameRate({25, 1});
        other->setPixelFormat(AV_PIX_FMT_YUV420P);
        other->setGopSize(50);
        other->setSampleAspectRatio({1, 1});
        other->setBitrate(4000000);
        other->setDecoder(AV_CODEC_ID_H264);
        // Has to come from FFmpeg's allocator, since FFmpeg frees it together with the codec
        // parameters. The zeroed padding is required because bitstream readers may read past the
        // end.
        other->raw()->extradata = static_cast<uint8_t*>(av_mallocz(4 + AV_INPUT_BUFFER_PADDING_SIZE));
        other->raw()->extradata_size = 4;
        other->raw()->extradata[0] = 0x17;

        VideoParameters empty;
        empty.completeFrom(other);
        QCOMPARE(empty.width(), 1280);
        QCOMPARE(empty.height(), 720);
        QCOMPARE(empty.timeBase().den, 90000);
        QCOMPARE(empty.frameRate().num, 25);
        QCOMPARE(empty.pixelFormat(), int(AV_PIX_FMT_YUV420P));
        QCOMPARE(empty.gopSize(), 50);
        QCOMPARE(empty.sampleAspectRatio().num, 1);
        QCOMPARE(empty.bitrate(), 4000000);
        QVERIFY(empty.isEncoder()); // looked up as an encoder
        QCOMPARE(empty.codecId(), AV_CODEC_ID_H264);
        QCOMPARE(empty.raw()->extradata_size, 4);
        // Each object needs its own copy, because each frees its extradata; a shared pointer would
        // be freed twice.
        QVERIFY(empty.raw()->extradata != other->raw()->extradata);
        QCOMPARE(empty.raw()->extradata[0], uint8_t(0x17));

        VideoParameters set;
        set.setWidth(640);
        // Set on purpose to a value that looks empty, to show that completeFrom leaves it alone.
        set.setTimeBase({0, 0});
        set.completeFrom(other);
        QCOMPARE(set.width(), 640);
        QCOMPARE(set.height(), 720);
        QCOMPARE(set.timeBase().num, 0); // {0, 0} is not "unset"
        QCOMPARE(set.timeBase().den, 0);
    }

    // An empty object takes rate, format, layout, channels, codec and time base from the other.
    // The cast is valid because the helper builds audio parameters.
    void completeFromAudio()
    {
        auto other = std::static_pointer_cast<AudioParameters>(utils::make_youtube_audio_params());
        AudioParameters empty;
        empty.completeFrom(other);
        QCOMPARE(empty.sampleRate(), 44100);
        QCOMPARE(empty.sampleFormat(), int(AV_SAMPLE_FMT_FLTP));
        QCOMPARE(empty.channelLayout(), quint64(AV_CH_LAYOUT_STEREO));
        QCOMPARE(empty.channels(), 2);
        QCOMPARE(empty.codecId(), AV_CODEC_ID_AAC);
        QCOMPARE(empty.timeBase().den, 1000);
    }

    void initCodecContextFlags_data()
    {
        QTest::addColumn<int>("formatFlags");
        QTest::addColumn<bool>("globalHeader");
        QTest::newRow("global header") << AVFMT_GLOBALHEADER << true;
        QTest::newRow("none") << 0 << false;
    }
    // Follows the container's flag into the codec context: formats that keep codec headers in the
    // file header need the encoder to leave them out of the packets.
    void initCodecContextFlags()
    {
        QFETCH(int, formatFlags);
        QFETCH(bool, globalHeader);
        VideoParameters v;
        // The encoder has to be chosen first, because the context below is allocated for
        // v.codec().
        v.setEncoder(AV_CODEC_ID_H264);
        v.setWidth(320);
        v.setHeight(240);
        v.setFrameRate({25, 1});
        v.setGopSize(12);
        v.setFormatFlags(formatFlags);
        AVCodecContext* context = avcodec_alloc_context3(v.codec());
        v.initCodecContext(context);
        QCOMPARE((context->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0, globalHeader);
        // The encoder's time base is the frame rate turned over: 25/1 fps gives 1/25 s, one tick
        // for each frame.
        QCOMPARE(context->time_base.num, 1);
        QCOMPARE(context->time_base.den, 25);
        QCOMPARE(context->gop_size, 12);
        QCOMPARE(context->width, 320);
        // The context is filled in but never opened, so freeing it is enough.
        avcodec_free_context(&context);
    }

    void copies()
    {
        auto source = video(640, 480);
        source->setTimeBase({1, 25});
        source->setStreamIndex(3);
        source->raw()->extradata = static_cast<uint8_t*>(av_mallocz(8 + AV_INPUT_BUFFER_PADDING_SIZE));
        source->raw()->extradata_size = 8;
        // The copy constructor duplicates the extradata, so the two objects can be changed and
        // destroyed independently.
        VideoParameters copy(*source);
        QCOMPARE(copy.width(), 640);
        QCOMPARE(copy.streamIndex(), 3);
        QCOMPARE(copy.raw()->extradata_size, 8);
        QVERIFY(copy.raw()->extradata != source->raw()->extradata);

        // Assigning through the base class also replaces the type: a Data object becomes Video,
        // with the picture width and time base of the source.
        Parameters assigned(MediaType::Data);
        assigned = *source;
        QCOMPARE(assigned.type(), MediaType::Video);
        QCOMPARE(assigned.raw()->width, 640);
        QCOMPARE(assigned.timeBase().den, 25);
    }

    void textsAndConstruction()
    {
        QCOMPARE(QString::fromStdString(Parameters(MediaType::Data).toString()), QString("Data none"));
        QCOMPARE(QString::fromStdString(Parameters(MediaType::Data).name()), QString("Parameters"));
        QCOMPARE(QString::fromStdString(VideoParameters().name()), QString("VideoParameters"));
        QCOMPARE(QString::fromStdString(AudioParameters().name()), QString("AudioParameters"));
        // Unknown and EndOfFile do not describe a kind of stream, so the constructor refuses them.
        QVERIFY_EXCEPTION_THROWN(Parameters(MediaType::Unknown), std::invalid_argument);
        QVERIFY_EXCEPTION_THROWN(Parameters(MediaType::EndOfFile), std::invalid_argument);

        // Pins the values that stand for "unset". A stream index of -1 is also what lets
        // createStream give out an index; -99 is FFmpeg's value for an unknown profile.
        VideoParameters fresh;
        QCOMPARE(fresh.pixelFormat(), -1);
        QCOMPARE(fresh.streamIndex(), -1);
        QCOMPARE(fresh.raw()->color_primaries, AVCOL_PRI_UNSPECIFIED);
        QCOMPARE(fresh.raw()->profile, -99);

        // The bit rate is 128 * 1024 = 131072, not 128000.
        auto yt = utils::make_youtube_audio_params();
        QCOMPARE(QString::fromStdString(yt->toString()),
                 QString("Audio aac encoder, 131072 bit/s, dur 0, tb 1/1000, sample_rate 44100, fltp, "
                         "channel_layout stereo, channels 2"));
    }
};

QTEST_GUILESS_MAIN(TestParameters)
#include "tst_parameters.moc"
