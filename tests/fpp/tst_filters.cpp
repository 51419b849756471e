// Bit-stream filters and video filter graphs.
#include "fpp/BitStreamFilterContext.h"
#include "fpp/EncoderContext.h"
#include "fpp/FFmpegException.h"
#include "fpp/VideoFilterContext.h"
#include "fpp/VideoParameters.h"
#include "support/LogCapture.h"

#include <QtTest>

using namespace fpp;

namespace
{
// Describes raw yuv420p video at 25 frames a second with square pixels. The filter graph, the
// bit-stream filter and the encoder tests all start from it.
std::shared_ptr<VideoParameters> videoParams(int w, int h, AVRational timeBase)
{
    auto p = std::make_shared<VideoParameters>();
    p->setWidth(w);
    p->setHeight(h);
    p->setPixelFormat(AV_PIX_FMT_YUV420P);
    p->setTimeBase(timeBase);
    p->setSampleAspectRatio({1, 1});
    p->setFrameRate({25, 1});
    return p;
}

// Builds a picture filled with a value that depends on its pts, so that successive frames differ:
// pts 40 gives 280 % 200 = 80. The value stays below 200 and fits a byte.
Frame picture(int w, int h, std::int64_t pts, AVRational timeBase)
{
    Frame frame(MediaType::Video);
    frame.raw()->width = w;
    frame.raw()->height = h;
    frame.raw()->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame.raw(), 32);
    av_frame_make_writable(frame.raw());
    for (int plane = 0; plane < 3; ++plane)
        memset(frame.raw()->data[plane], int(pts * 7 % 200),
               size_t(frame.raw()->linesize[plane] * (plane ? h / 2 : h)));
    frame.setPts(pts);
    frame.setTimeBase(timeBase);
    return frame;
}
} // namespace

class TestFilters : public QObject
{
    Q_OBJECT
private slots:
    void unknownBitStreamFilter()
    {
        // The name is looked up in the constructor, so no filter object comes into being. QFAIL
        // records a failure if the constructor returns.
        try
        {
            BitStreamFilterContext filter(videoParams(64, 64, {1, 1000}), "no_such_filter");
            QFAIL("no exception");
        }
        catch (const FFmpegException& e)
        {
            // The trailing 0 is the error code: an unknown name is not reported with a negative
            // FFmpeg code.
            QCOMPARE(QString(e.what()), QString("no such bitstream filter exists: no_such_filter: 0"));
        }
    }

    void dumpExtraPrefixesKeyFrames()
    {
        auto params = videoParams(320, 240, {1, 1000});
        params->setEncoder(AV_CODEC_ID_H264);
        params->setGopSize(12);
        params->setStreamIndex(0);
        // With this flag the codec headers go to the extradata, which the filter copies in front
        // of keyframes. It must be set before the encoder is built.
        params->setFormatFlags(AVFMT_GLOBALHEADER);
        EncoderContext encoder(params, {{"threads", "1"}, {"preset", "ultrafast"}, {"tune", "zerolatency"}});
        QVERIFY(params->raw()->extradata_size > 0);
        const QByteArray extradata(reinterpret_cast<const char*>(params->raw()->extradata),
                                   params->raw()->extradata_size);

        // Created after the encoder, because the parameters only hold the extradata once the
        // encoder has been opened.
        BitStreamFilterContext filter(params, "dump_extra");
        QCOMPARE(QString::fromStdString(filter.name()), QString("BSFContext"));
        int keyFrames = 0;
        // With a keyframe every 12 pictures, 13 pictures are just enough for two, at 0 and 12.
        for (int i = 0; i < 13; ++i)
            for (const Packet& packet : encoder.encode(picture(320, 240, i * 40, {1, 1000})))
            {
                const Packet filtered = filter.filter(packet);
                QCOMPARE(filtered.type(), MediaType::Video);
                QCOMPARE(filtered.timeBase().den, 1000);
                const QByteArray data(reinterpret_cast<const char*>(filtered.raw()->data),
                                      filtered.raw()->size);
                // Checked in both directions: a keyframe must begin with the extradata, and any
                // other packet must not.
                QCOMPARE(data.startsWith(extradata), packet.isKeyframe());
                keyFrames += packet.isKeyframe();
            }
        QCOMPARE(keyFrames, 2);
    }

    void videoGraphLogsAndSelects()
    {
        fppTest::LogCapture capture;
        auto params = videoParams(1280, 720, {1, 1000});
        // select passes the frames whose number divides by 30, so the 91 inputs, 0 to 90, yield
        // exactly four. The graph may return nothing for a frame, and callers must expect an empty
        // result.
        VideoFilterContext filter(params, "select='not(mod(n,30))',setpts=0.033333*PTS");
        QCOMPARE(QString::fromStdString(filter.name()), QString("VideoFltCtx"));
        QCOMPARE(capture.count("[VideoFltCtx    ] Filter in inited with args: "
                               "video_size=1280x720:pix_fmt=0:time_base=1/1000:pixel_aspect=1/1"),
                 1);
        QCOMPARE(capture.count(
                     "[VideoFltCtx    ] Filter description: select='not(mod(n,30))',setpts=0.033333*PTS"),
                 1);
        QList<int> delivered;
        for (int i = 0; i < 91; ++i)
        {
            const auto frames = filter.filter(picture(1280, 720, i * 40, {1, 1000}));
            QVERIFY(frames.size() <= 1);
            if (!frames.empty())
            {
                delivered << i;
                QCOMPARE(frames.front().timeBase().den, 1000);
                QCOMPARE(frames.front().raw()->format, int(AV_PIX_FMT_YUV420P));
            }
        }
        QCOMPARE(delivered, (QList<int>{0, 30, 60, 90}));
    }

    void frameRateGraph()
    {
        // 50 fps in, 25 fps out; pts written back in the input's time base.
        auto params = videoParams(320, 240, {1, 12800});
        // Input frames are 256 ticks of 1/12800 apart, which is 1/50 second. After the fps filter
        // the pts counts output frames, and 512 ticks are 1/25 second, so the factor turns that
        // count back into input ticks.
        VideoFilterContext filter(params, "fps=fps=25,setpts=512*PTS");
        std::vector<std::int64_t> pts;
        for (int i = 0; i < 100; ++i)
            for (const Frame& frame : filter.filter(picture(320, 240, i * 256, {1, 12800})))
                pts.push_back(frame.pts());
        // 100 inputs make 50 outputs, but the graph is not flushed, so up to two frames may still
        // be inside it.
        QVERIFY(pts.size() >= 48 && pts.size() <= 50);
        for (std::size_t i = 0; i < pts.size(); ++i)
            QCOMPARE(pts[i], std::int64_t(i) * 512);
    }

    void badDescription()
    {
        try
        {
            VideoFilterContext filter(videoParams(320, 240, {1, 1000}), "no_such_filter=3");
            QFAIL("no exception");
        }
        catch (const FFmpegException& e)
        {
            // Only the start is compared, enough to show that parsing the description failed,
            // whatever detail follows.
            QVERIFY2(
                QString(e.what()).startsWith("avfilter_graph_parse_ptr failed: fpp::FilterContext::init():"),
                e.what());
        }
    }
};

// Runs without a GUI, as the filters work on frames in memory.
QTEST_GUILESS_MAIN(TestFilters)
#include "tst_filters.moc"
